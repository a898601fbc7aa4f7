// What the transport can tell about the base stations on the USB bus, for the tools that list
// them (morvik-list). The transport stays the only caller of libusb-1.0; this header needs none of
// its headers.
#pragma once

#include <cstdint>

#include "port-path.h"
#include "usb-comm.h"

namespace morvik {

// Whether this user may open a base station and claim its interface, as a program on the library
// needs to.
enum class BaseStationAccess {
  CanBeOpened,
  NoPermission,   // the open was refused (LIBUSB_ERROR_ACCESS): the udev rule is missing
  CannotBeOpened, // the open failed otherwise
  InUse,          // opened, but another program holds its interface (LIBUSB_ERROR_BUSY)
  ClaimFails,     // opened, but its interface cannot be claimed for another reason
};

struct BaseStationOnBus {
  char portPath[kPortPathSize]; // as the kernel writes it in sysfs: what MORVIK_BASE_STATION takes
  uint8_t bus;
  uint8_t device; // the device number on its bus
  BaseStationAccess access;
};

// Sets libusb up on its own, finds every device with the base station's ids that sits below a
// hub port, tries to open and claim each (releasing and closing it again), and ends libusb.
// Writes the first `capacity` of them into `out` (NULL or capacity 0: none) in the bus's order.
// Returns how many there are, also beyond `capacity`, or libusb's negative error code when USB
// cannot be set up. Prints nothing. Not while this process communicates with a base station.
int listBaseStationsOnBus(BaseStationOnBus *out, int capacity);

} // namespace morvik
