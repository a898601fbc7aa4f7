#include "base-station-list.h"

#include <libusb.h>

#include "usb-comm/port-path.h"
#include "usb-comm/usb-comm.h"

namespace morvik::tools {

namespace {

bool isBaseStation(libusb_device *device) {
  libusb_device_descriptor descriptor{};
  return libusb_get_device_descriptor(device, &descriptor) == 0 &&
         descriptor.idVendor == kBaseStationVendorId && descriptor.idProduct == kBaseStationProductId;
}

// Whether this user may open the base station and claim it: what a program on the library needs.
const char *accessOf(libusb_device *device) {
  libusb_device_handle *handle = nullptr;
  const int opened = libusb_open(device, &handle);
  if (opened == LIBUSB_ERROR_ACCESS) {
    return "cannot be opened: no permission (install udev/70-morvik-base-station.rules)";
  }
  if (opened < 0 || handle == nullptr) {
    return "cannot be opened";
  }
  const int claimed = libusb_claim_interface(handle, kBaseStationInterface);
  if (claimed == 0) {
    libusb_release_interface(handle, kBaseStationInterface);
  }
  libusb_close(handle);
  if (claimed == LIBUSB_ERROR_BUSY) {
    return "in use by another program";
  }
  return claimed == 0 ? "can be opened" : "opens, but its interface cannot be claimed";
}

// One line for the base station; false when it has no port path (not below a port of a hub).
bool printLine(std::FILE *out, libusb_device *device) {
  uint8_t ports[kMaxPortDepth];
  const int depth = libusb_get_port_numbers(device, ports, kMaxPortDepth);
  char path[kPortPathSize];
  if (!formatPortPath(libusb_get_bus_number(device), ports, depth, path, sizeof path)) {
    return false;
  }
  std::fprintf(out, "%-12s bus %03u device %03u  %s\n", path,
               static_cast<unsigned>(libusb_get_bus_number(device)),
               static_cast<unsigned>(libusb_get_device_address(device)), accessOf(device));
  return true;
}

} // namespace

int listBaseStations(std::FILE *out, std::FILE *err) {
  // The default context, as the library's transport uses.
  const int init = libusb_init(nullptr);
  if (init < 0) {
    std::fprintf(err, "morvik-list: USB cannot be used here (libusb_init error %d)\n", init);
    return 1;
  }
  libusb_device **list = nullptr;
  const ssize_t count = libusb_get_device_list(nullptr, &list);
  int found = 0;
  for (ssize_t i = 0; i < count; ++i) {
    if (isBaseStation(list[i]) && printLine(out, list[i])) {
      ++found;
    }
  }
  if (count >= 0) {
    libusb_free_device_list(list, 1);
  }
  libusb_exit(nullptr);
  if (found == 0) {
    std::fprintf(err, "morvik-list: no base station found (USB id %04x:%04x)\n", kBaseStationVendorId,
                 kBaseStationProductId);
    return 1;
  }
  return 0;
}

} // namespace morvik::tools
