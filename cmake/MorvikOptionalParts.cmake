# Optional parts: a part whose dependency is missing is left out with one configure message, unless
# it was asked for. MORVIK_BUILD_<PART> is AUTO (the default at top level: built when its
# dependencies are found), ON (asked for: a missing dependency fails the configure) or OFF.
# AUTO stays in the cache, so a configure after installing the dependency builds the part.

macro(morvik_optional_part part doc)
  if(PROJECT_IS_TOP_LEVEL)
    set(morvik_part_default AUTO)
  else()
    set(morvik_part_default OFF)
  endif()
  set(MORVIK_BUILD_${part} ${morvik_part_default} CACHE STRING
      "${doc}. AUTO: when its dependencies are found; ON: a missing one fails the configure; OFF")
  set_property(CACHE MORVIK_BUILD_${part} PROPERTY STRINGS AUTO ON OFF)
endmacro()

# morvik_part_dependencies(<PART> <name> <found> <what> [<found> <what>]...)
# Called by the part's own CMakeLists.txt after looking for its dependencies QUIET: <found> is a
# variable (or a TARGET name prefixed "TARGET:") that says whether <what> is there. Sets
# MORVIK_BUILD_<PART> to ON or OFF in the caller's scope; the caller then does
#   if(NOT MORVIK_BUILD_<PART>)
#     return(PROPAGATE MORVIK_BUILD_<PART>)
#   endif()
# so that the rest of the configure sees the decision too.
function(morvik_part_dependencies part name)
  set(missing "")
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args found what)
    if(found MATCHES "^TARGET:(.*)$")
      if(NOT TARGET ${CMAKE_MATCH_1})
        list(APPEND missing "${what}")
      endif()
    elseif(NOT ${found})
      list(APPEND missing "${what}")
    endif()
  endwhile()
  if(NOT missing)
    set(MORVIK_BUILD_${part} ON PARENT_SCOPE)
    return()
  endif()
  list(JOIN missing ", " missing)
  if(MORVIK_BUILD_${part} STREQUAL "AUTO")
    message(STATUS "Skipping ${name}, missing: ${missing}. -DMORVIK_BUILD_${part}=ON makes it required.")
    set(MORVIK_BUILD_${part} OFF PARENT_SCOPE)
  else()
    message(FATAL_ERROR "MORVIK_BUILD_${part} is ON, but ${name} needs what was not found: ${missing}")
  endif()
endfunction()
