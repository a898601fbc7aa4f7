# Cross build for 64-bit Windows with Debian's mingw-w64.
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake -DMORVIK_LIBUSB_ROOT=<prefix>
# The posix thread model is the one whose libstdc++ has std::thread and std::mutex. The compiler
# runtime and winpthread are linked in statically, so the DLLs and programs need no runtime DLLs
# beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MORVIK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MORVIK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MORVIK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MORVIK_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${MORVIK_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${MORVIK_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${MORVIK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The libusb prefix of a cross build lies outside the mingw root; let find_* look there too.
# Its header is a third-party header like those of /usr/include on the host build: -isystem keeps
# our -Wpedantic -Werror off it (GCC then ignores the same directory given again with -I).
if(MORVIK_LIBUSB_ROOT)
  list(APPEND CMAKE_FIND_ROOT_PATH ${MORVIK_LIBUSB_ROOT})
  set(CMAKE_C_FLAGS_INIT "-isystem ${MORVIK_LIBUSB_ROOT}/include/libusb-1.0")
  set(CMAKE_CXX_FLAGS_INIT "-isystem ${MORVIK_LIBUSB_ROOT}/include/libusb-1.0")
endif()

# -static pulls libgcc, libstdc++ and libwinpthread in as archives. Import libraries (.dll.a) of our
# own DLLs are linked by full path, which -static does not affect.
set(MORVIK_MINGW_STATIC_RUNTIME "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${MORVIK_MINGW_STATIC_RUNTIME}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${MORVIK_MINGW_STATIC_RUNTIME}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${MORVIK_MINGW_STATIC_RUNTIME}")

