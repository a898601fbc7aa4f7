# The console sources that every build compiles: state, screen texts, key actions, the address
# prompt, the base station's end line, the program's course and main. They use only the C++
# standard library and the public API, so the Windows build takes them as they are.
set(MORVIK_CONSOLE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(MORVIK_CONSOLE_SHARED_SOURCES
  ${MORVIK_CONSOLE_DIR}/console-state.cpp
  ${MORVIK_CONSOLE_DIR}/screen-text.cpp
  ${MORVIK_CONSOLE_DIR}/key-actions.cpp
  ${MORVIK_CONSOLE_DIR}/address-prompt.cpp
  ${MORVIK_CONSOLE_DIR}/base-station-report.cpp)
set(MORVIK_CONSOLE_PROGRAM_SOURCE ${MORVIK_CONSOLE_DIR}/console-program.cpp)
set(MORVIK_CONSOLE_MAIN_SOURCE ${MORVIK_CONSOLE_DIR}/main.cpp)
