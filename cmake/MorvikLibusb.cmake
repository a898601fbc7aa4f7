# Locates the real libusb-1.0 and exposes it as morvik::libusb. Its header directory is also
# needed by code that only implements libusb's functions (the simulated base station).
if(TARGET morvik::libusb)
  return()
endif()
if(MORVIK_LIBUSB_ROOT)
  # Cross builds point at a libusb built for the target.
  find_path(MORVIK_LIBUSB_INCLUDE_DIR libusb.h PATHS ${MORVIK_LIBUSB_ROOT}/include/libusb-1.0 NO_DEFAULT_PATH REQUIRED)
  find_library(MORVIK_LIBUSB_LIBRARY NAMES usb-1.0 libusb-1.0 PATHS ${MORVIK_LIBUSB_ROOT}/lib NO_DEFAULT_PATH REQUIRED)
  add_library(morvik::libusb UNKNOWN IMPORTED GLOBAL)
  set_target_properties(morvik::libusb PROPERTIES IMPORTED_LOCATION ${MORVIK_LIBUSB_LIBRARY}
                        INTERFACE_INCLUDE_DIRECTORIES ${MORVIK_LIBUSB_INCLUDE_DIR})
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET GLOBAL libusb-1.0)
  add_library(morvik::libusb ALIAS PkgConfig::LIBUSB)
  find_path(MORVIK_LIBUSB_INCLUDE_DIR libusb.h HINTS ${LIBUSB_INCLUDE_DIRS} REQUIRED)
endif()
# Header only, for code that provides libusb's functions instead of calling the real ones.
add_library(morvik-libusb-headers INTERFACE)
target_include_directories(morvik-libusb-headers SYSTEM INTERFACE ${MORVIK_LIBUSB_INCLUDE_DIR})
