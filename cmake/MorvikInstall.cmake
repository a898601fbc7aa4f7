# What `cmake --install` puts under the prefix: the library as a static archive and as a shared
# library, the same on the simulated base station (libmorvik-link-sim), the live view
# (libmorvik-view.a) when it is built, the public headers, the udev rule and the limits file, a CMake package
# (find_package(morvik-link) gives morvik::link, morvik::link-shared, morvik::link-sim,
# morvik::link-sim-shared, morvik::view and morvik::track) and a pkg-config file for each. The programs install
# themselves (console/, programs/view/).
include(CMakePackageConfigHelpers)

set(MORVIK_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/morvik-link)
set(MORVIK_UDEV_RULES_DIR lib/udev/rules.d CACHE PATH
    "Where the udev rule goes; relative paths are under the install prefix")
set(MORVIK_LIMITS_DIR ${CMAKE_INSTALL_SYSCONFDIR}/security/limits.d CACHE PATH
    "Where the real-time limits file goes; relative paths are under the install prefix")

# Three export sets: the package config loads the static archive's only where its libusb is found,
# so that a consumer of the shared library, or of the simulator, needs no libusb development files;
# the view's when it is asked for (or nothing is).
set(MORVIK_INSTALLED_LIBRARIES morvik-link-shared morvik-link-sim)
if(TARGET morvik-link-sim-shared)
  list(APPEND MORVIK_INSTALLED_LIBRARIES morvik-link-sim-shared)
endif()
install(TARGETS ${MORVIK_INSTALLED_LIBRARIES} EXPORT morvik-link-targets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS morvik-link EXPORT morvik-link-static-targets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/library/include/morvik-link.h ${PROJECT_SOURCE_DIR}/sim/include/morvik-sim.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The view is built unless switched off (MORVIK_BUILD_VIEW) or on Windows; the package says which.
set(MORVIK_PACKAGE_HAS_VIEW FALSE)
set(MORVIK_PC_FILES morvik-link morvik-link-sim)
if(TARGET morvik-view-static)
  set(MORVIK_PACKAGE_HAS_VIEW TRUE)
  list(APPEND MORVIK_PC_FILES morvik-view)
  install(TARGETS morvik-view-static EXPORT morvik-view-targets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/view/include/morvik-view.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(EXPORT morvik-view-targets NAMESPACE morvik:: FILE morvik-view-targets.cmake
          DESTINATION ${MORVIK_INSTALL_CMAKEDIR})
endif()
# The camera tracker (libmorvik-track.a) where it is built; it brings OpenCV along, found again by
# the package config.
set(MORVIK_PACKAGE_HAS_TRACK FALSE)
if(TARGET morvik-track-static)
  set(MORVIK_PACKAGE_HAS_TRACK TRUE)
  list(APPEND MORVIK_PC_FILES morvik-track)
  install(TARGETS morvik-track-static EXPORT morvik-track-targets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/track/include/morvik-track.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(EXPORT morvik-track-targets NAMESPACE morvik:: FILE morvik-track-targets.cmake
          DESTINATION ${MORVIK_INSTALL_CMAKEDIR})
endif()
install(EXPORT morvik-link-targets NAMESPACE morvik:: FILE morvik-link-targets.cmake
        DESTINATION ${MORVIK_INSTALL_CMAKEDIR})
install(EXPORT morvik-link-static-targets NAMESPACE morvik:: FILE morvik-link-static-targets.cmake
        DESTINATION ${MORVIK_INSTALL_CMAKEDIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/morvik-link-config.cmake.in
                              ${PROJECT_BINARY_DIR}/morvik-link-config.cmake
                              INSTALL_DESTINATION ${MORVIK_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/morvik-link-config-version.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/morvik-link-config.cmake ${PROJECT_BINARY_DIR}/morvik-link-config-version.cmake
        DESTINATION ${MORVIK_INSTALL_CMAKEDIR})

# The .pc file finds its prefix from where it lies, so an install under any --prefix works.
file(RELATIVE_PATH MORVIK_PC_PREFIX_FROM_PCFILEDIR /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" MORVIK_PC_PREFIX_FROM_PCFILEDIR "${MORVIK_PC_PREFIX_FROM_PCFILEDIR}")
foreach(pc ${MORVIK_PC_FILES})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

file(GLOB MORVIK_UDEV_RULES ${PROJECT_SOURCE_DIR}/udev/*.rules)
install(FILES ${MORVIK_UDEV_RULES} DESTINATION ${MORVIK_UDEV_RULES_DIR})
# Beside the rule that lets plugdev open the base station: plugdev's grant of real-time priority.
install(FILES ${PROJECT_SOURCE_DIR}/udev/morvik-link-realtime.conf DESTINATION ${MORVIK_LIMITS_DIR})

# Installed programs find the shared libraries of the prefix they lie in, wherever it is (a
# non-standard prefix needs no LD_LIBRARY_PATH): RUNPATH $ORIGIN/<bindir to libdir>. A program's
# own INSTALL_RPATH, or CMAKE_INSTALL_RPATH given to the configure, is kept.
if(NOT WIN32 AND NOT APPLE)
  include(${CMAKE_CURRENT_LIST_DIR}/MorvikTargets.cmake)
  file(RELATIVE_PATH morvik_bindir_to_libdir /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
  morvik_tree_targets(morvik_targets)
  foreach(target IN LISTS morvik_targets)
    get_target_property(type ${target} TYPE)
    get_target_property(rpath ${target} INSTALL_RPATH)
    if(type STREQUAL "EXECUTABLE" AND NOT rpath)
      set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${morvik_bindir_to_libdir}")
    endif()
  endforeach()
endif()
