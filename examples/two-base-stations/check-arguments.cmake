# Runs two-base-stations with arguments that are not a run and checks that none starts one: help
# on standard output with status 0, a mistake named on standard error with the usage and status 2.
#   cmake -DPROGRAM=<two-base-stations build> -P check-arguments.cmake
cmake_minimum_required(VERSION 3.25)
set(usage "usage: two-base-stations \\[--robots 1..100\\] \\[--seconds S\\] PORTPATH\\.\\.\\.")
# Each case: arguments (separated by ","), exit status, what standard output must match, what
# standard error must match ("" for empty).
set(cases
  "--help|0|^${usage}[^\n]*\n$|"
  "-h|0|^${usage}[^\n]*\n$|"
  "1-1,--help|0|^${usage}[^\n]*\n$|"
  "--robots,2,--help|0|^${usage}[^\n]*\n$|"
  "--bogus,1-1|2||^two-base-stations: unknown option '--bogus'\n${usage}"
  "1-1,-x|2||^two-base-stations: unknown option '-x'\n${usage}"
  "--robots|2||^two-base-stations: --robots needs a number\n${usage}"
  "1-1,--seconds|2||^two-base-stations: --seconds needs a number\n${usage}"
  "--robots,5x,1-1|2||^two-base-stations: --robots takes a number from 1 to 100, not '5x'\n"
  "--robots,0,1-1|2||^two-base-stations: --robots takes a number from 1 to 100, not '0'\n"
  "--robots,101,1-1|2||^two-base-stations: --robots takes a number from 1 to 100, not '101'\n"
  "--seconds,0,1-1|2||^two-base-stations: --seconds takes a whole number of seconds from 1, not '0'\n"
  "--seconds,99999999999,1-1|2||^two-base-stations: --seconds takes a whole number of seconds from 1, not '99999999999'\n"
  "|2||^two-base-stations: no port path given\n${usage}"
  "1-1,1-2,1-3,1-4,1-5,1-6,1-7,1-8,1-9|2||^two-base-stations: at most 8 port paths\n${usage}")
set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 args)
  list(GET fields 1 want_status)
  list(GET fields 2 want_out)
  list(GET fields 3 want_err)
  string(REPLACE "," ";" arg_list "${args}")
  execute_process(COMMAND ${PROGRAM} ${arg_list} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status
                  TIMEOUT 30)
  set(fault "")
  if(NOT status STREQUAL want_status)
    string(APPEND fault " status ${status}, not ${want_status};")
  endif()
  foreach(stream out err)
    if(want_${stream} STREQUAL "" AND NOT ${stream} STREQUAL "")
      string(APPEND fault " std${stream} not empty;")
    elseif(NOT want_${stream} STREQUAL "" AND NOT ${stream} MATCHES "${want_${stream}}")
      string(APPEND fault " std${stream} does not match '${want_${stream}}';")
    endif()
  endforeach()
  if(fault)
    string(APPEND failures "\n  '${args}':${fault}\n    stdout: ${out}    stderr: ${err}")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "two-base-stations arguments:${failures}")
endif()
list(LENGTH cases count)
message(STATUS "two-base-stations: ${count} argument cases, none started a run")
