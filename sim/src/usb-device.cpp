/*
 * Tracks the handles, plug-ins and waiting faults of one device; unplugging raises the generation,
 * so handles opened earlier stay owned but are no longer live.
 */
#include "usb-device.h"

namespace morvik::sim {

libusb_device_handle *UsbDevice::openHandle(int station) {
  for (auto &h : handles) {
    if (!h.inUse) {
      h.inUse = true;
      h.generation = generation;
      h.station = station;
      return &h;
    }
  }
  return nullptr; // as a host that cannot open one more handle
}

bool UsbDevice::owns(const libusb_device_handle *h) const {
  for (const auto &mine : handles) {
    if (&mine == h) {
      return mine.inUse;
    }
  }
  return false;
}

void UsbDevice::unplug() {
  present = false;
  ++generation;
}

bool UsbDevice::takeFault(bool out, TransferFault &fault) {
  auto &queue = out ? outFaults : inFaults;
  if (queue.empty()) {
    return false;
  }
  fault = queue.front();
  // The fault was copied out first, so removing it here is harmless; a count of 2 serves two
  // transfers.
  if (--queue.front().remaining <= 0) {
    queue.pop_front();
  }
  return true;
}

} // namespace morvik::sim
