// Marks the libusb-1.0 functions the simulator provides. Empty for the static archive; a shared build
// of the simulator (a stand-in libusb library) defines it to export exactly those functions.
#pragma once

#ifndef MORVIK_SIM_LIBUSB_EXPORT
#define MORVIK_SIM_LIBUSB_EXPORT
#endif
