# morvik_export_exactly(<shared target> <header>...): the shared library exports exactly the
# functions its public headers declare (lines starting with the header's MORVIK_..._API macro).
# Hidden visibility alone still lets weak instantiations of the standard library out; a version
# script keeps them, and everything else, local.
function(morvik_export_exactly target)
  set(globals "")
  foreach(header IN LISTS ARGN)
    file(STRINGS ${header} api_lines REGEX "^MORVIK_[A-Z]+_API ")
    foreach(line IN LISTS api_lines)
      string(REGEX MATCH "([A-Za-z_][A-Za-z0-9_]*)\\(" _ "${line}")
      string(APPEND globals " ${CMAKE_MATCH_1}$<SEMICOLON>")
    endforeach()
    # A function newly declared in a header is exported without re-running CMake by hand.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
  endforeach()
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  file(GENERATE OUTPUT ${map} CONTENT "{\n  global: ${globals}\n  local: *;\n};\n")
  target_link_options(${target} PRIVATE -Wl,--version-script=${map})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()
