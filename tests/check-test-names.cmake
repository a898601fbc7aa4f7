# Fails when a test name in `ctest -N` is not readable: a parameter dumped as bytes or a bare case
# number instead of the case's name (value-parameterized suites need a name generator).
# Usage: cmake -DCTEST=<ctest> -DBUILD_DIR=<build tree> -P check-test-names.cmake
execute_process(COMMAND ${CTEST} -N WORKING_DIRECTORY ${BUILD_DIR} OUTPUT_VARIABLE listing
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest -N failed (${status})")
endif()
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]*" tests "${listing}")
list(LENGTH tests count)
if(count EQUAL 0)
  message(FATAL_ERROR "ctest -N listed no tests")
endif()
set(unreadable "")
foreach(test IN LISTS tests)
  if(test MATCHES "GetParam|TypeParam|[0-9A-F][0-9A-F]-[0-9A-F][0-9A-F]|/[0-9]+$")
    string(APPEND unreadable "\n  ${test}")
  endif()
endforeach()
if(unreadable)
  message(FATAL_ERROR "test names that show parameters instead of names:${unreadable}")
endif()
message(STATUS "${count} test names, all readable")
