/*
 * Walks libusb's device list once and makes an entry of each device that passes the id check. The
 * port path is formed before the trial open, so a device without one is never opened. The trial
 * closes its handle again, and libusb is set up and ended within the one call.
 */
#include "base-station-bus.h"

#include <libusb.h>

#include <cstring>

namespace morvik {

namespace {

bool isBaseStation(libusb_device *device) {
  libusb_device_descriptor descriptor{};
  return libusb_get_device_descriptor(device, &descriptor) == 0 &&
         descriptor.idVendor == kBaseStationVendorId && descriptor.idProduct == kBaseStationProductId;
}

BaseStationAccess accessOf(libusb_device *device) {
  libusb_device_handle *handle = nullptr;
  const int opened = libusb_open(device, &handle);
  if (opened == LIBUSB_ERROR_ACCESS) {
    return BaseStationAccess::NoPermission;
  }
  if (opened < 0 || handle == nullptr) {
    return BaseStationAccess::CannotBeOpened;
  }
  const int claimed = libusb_claim_interface(handle, kBaseStationInterface);
  // Only a claim that succeeded is given back; the code stays in `claimed` so the handle is closed
  // before any verdict returns.
  if (claimed == 0) {
    libusb_release_interface(handle, kBaseStationInterface);
  }
  libusb_close(handle);
  if (claimed == LIBUSB_ERROR_BUSY) {
    return BaseStationAccess::InUse;
  }
  return claimed == 0 ? BaseStationAccess::CanBeOpened : BaseStationAccess::ClaimFails;
}

} // namespace

int listBaseStationsOnBus(BaseStationOnBus *out, int capacity) {
  // The default context, as the transport uses.
  const int init = libusb_init(nullptr);
  if (init < 0) {
    return init;
  }
  libusb_device **list = nullptr;
  const ssize_t count = libusb_get_device_list(nullptr, &list);
  int found = 0;
  for (ssize_t i = 0; i < count; ++i) {
    if (!isBaseStation(list[i])) {
      continue;
    }
    BaseStationOnBus entry{};
    uint8_t ports[kMaxPortDepth];
    // An error comes back negative; formatPortPath refuses any depth below 1.
    const int depth = libusb_get_port_numbers(list[i], ports, kMaxPortDepth);
    entry.bus = libusb_get_bus_number(list[i]);
    if (!formatPortPath(entry.bus, ports, depth, entry.portPath, sizeof entry.portPath)) {
      continue; // not below a port of a hub: nothing a port path could choose
    }
    entry.device = libusb_get_device_address(list[i]);
    entry.access = accessOf(list[i]);
    // With capacity 2 and three base stations, two are written and 3 is returned.
    if (out != nullptr && found < capacity) {
      out[found] = entry;
    }
    ++found;
  }
  if (count >= 0) {
    // The 1 also drops the list's reference on each device, so this follows the last use of
    // `list[i]`.
    libusb_free_device_list(list, 1);
  }
  libusb_exit(nullptr);
  return found;
}

} // namespace morvik
