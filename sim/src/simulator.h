// The one simulated base station of the process, shared by the libusb functions (called from the
// communication thread) and the control functions (called from tests), behind one lock.
#pragma once

#include <cstdint>
#include <mutex>

#include "base-station.h"
#include "command-log.h"
#include "usb-device.h"

namespace morvik::sim {

struct Simulator {
  std::mutex mutex;
  UsbDevice usb;
  BaseStation station;
  CommandLog log;
  std::uint64_t commandCount = 0;
};

Simulator &simulator();

} // namespace morvik::sim
