# The project's compiler warnings as a usage requirement: every target of this tree links
# morvik-warnings PRIVATE, so the flags reach our own sources and never a parent project's (a
# library's consumer gets only a $<LINK_ONLY:...> of it, which carries no compile options).
add_library(morvik-warnings INTERFACE)
target_compile_options(morvik-warnings INTERFACE
  $<$<COMPILE_LANGUAGE:C,CXX>:-Wall -Wextra -Wpedantic $<$<BOOL:${MORVIK_WERROR}>:-Werror>>)

# Fails the configure when a target that compiles C or C++ sources of its own does not link
# morvik-warnings: such a target would be built without our warnings and slip past -Werror.
include(${CMAKE_CURRENT_LIST_DIR}/MorvikTargets.cmake)
function(morvik_check_warnings_linked)
  set(missing "")
  morvik_tree_targets(targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "^[^$].*\\.(c|cc|cpp|cxx)$")
    if(NOT sources)
      continue() # packs objects compiled by another target
    endif()
    get_target_property(links ${target} LINK_LIBRARIES)
    if(NOT "${links}" MATCHES "(^|[;:<])morvik-warnings(>|;|$)")
      list(APPEND missing ${target})
    endif()
  endforeach()
  if(missing)
    list(JOIN missing ", " missing)
    message(FATAL_ERROR "These targets compile without the project's warnings: ${missing}. "
                        "Add target_link_libraries(<target> PRIVATE morvik-warnings).")
  endif()
endfunction()
