/*
 * Asks the USB layer for the base stations on the bus and turns the answer into text and an exit
 * status. A negative count is taken as a libusb error and zero as an empty bus, and both end early
 * with status 1. Otherwise describe words the access of each entry.
 */
#include "base-station-list.h"

#include "usb-comm/base-station-bus.h"

namespace morvik::tools {

namespace {

const char *describe(BaseStationAccess access) {
  switch (access) {
  case BaseStationAccess::CanBeOpened:
    return "can be opened";
  case BaseStationAccess::NoPermission:
    return "cannot be opened: no permission (install udev/70-morvik-base-station.rules)";
  case BaseStationAccess::CannotBeOpened:
    return "cannot be opened";
  case BaseStationAccess::InUse:
    return "in use by another program";
  case BaseStationAccess::ClaimFails:
    return "opens, but its interface cannot be claimed";
  }
  // Reached only by a value that matches no enumerator; without a default label, compilers can
  // warn when a new one is left out.
  return "cannot be opened";
}

// More than any bus holds; a bus with more base stations lists the first ones.
constexpr int kMaxListed = 128;

} // namespace

int listBaseStations(std::FILE *out, std::FILE *err) {
  // Static storage is shared by all calls, so two threads must not list at once.
  static BaseStationOnBus found[kMaxListed];
  const int count = listBaseStationsOnBus(found, kMaxListed);
  if (count < 0) {
    std::fprintf(err, "morvik-list: USB cannot be used here (libusb_init error %d)\n", count);
    return 1;
  }
  if (count == 0) {
    std::fprintf(err, "morvik-list: no base station found (USB id %04x:%04x)\n", kBaseStationVendorId,
                 kBaseStationProductId);
    return 1;
  }
  // The second bound keeps the index inside the array should count exceed kMaxListed.
  for (int i = 0; i < count && i < kMaxListed; ++i) {
    std::fprintf(out, "%-12s bus %03u device %03u  %s\n", found[i].portPath, static_cast<unsigned>(found[i].bus),
                 static_cast<unsigned>(found[i].device), describe(found[i].access));
  }
  return 0;
}

} // namespace morvik::tools
