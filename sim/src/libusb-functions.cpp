// The libusb-1.0 functions the transport calls, answered by the simulated base station. Only the
// default context exists; a caller's context pointer gets a placeholder.
#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "morvik-sim/export.h"
#include "simulator.h"

using morvik::sim::Direction;
using morvik::sim::simulator;
using Clock = std::chrono::steady_clock;

namespace {
libusb_context placeholderContext{};
}

extern "C" {

MORVIK_SIM_LIBUSB_EXPORT int LIBUSB_CALL libusb_init(libusb_context **ctx) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  sim.usb.counts.init++;
  if (sim.usb.initError != 0) {
    return sim.usb.initError;
  }
  sim.usb.initCount++;
  if (ctx != nullptr) {
    *ctx = &placeholderContext;
  }
  return LIBUSB_SUCCESS;
}

MORVIK_SIM_LIBUSB_EXPORT void LIBUSB_CALL libusb_exit(libusb_context *) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  sim.usb.counts.exit++;
  sim.usb.initCount = std::max(0, sim.usb.initCount - 1);
}

MORVIK_SIM_LIBUSB_EXPORT libusb_device_handle *LIBUSB_CALL
libusb_open_device_with_vid_pid(libusb_context *, uint16_t vendor_id, uint16_t product_id) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  sim.usb.counts.open++;
  if (sim.usb.initCount == 0 || !sim.usb.present || vendor_id != morvik::sim::kVendorId ||
      product_id != morvik::sim::kProductId) {
    return nullptr;
  }
  return sim.usb.openHandle();
}

MORVIK_SIM_LIBUSB_EXPORT int LIBUSB_CALL libusb_claim_interface(libusb_device_handle *dev_handle,
                                                                int interface_number) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  sim.usb.counts.claim++;
  if (!sim.usb.owns(dev_handle)) {
    return LIBUSB_ERROR_INVALID_PARAM;
  }
  if (!sim.usb.live(dev_handle)) {
    return LIBUSB_ERROR_NO_DEVICE;
  }
  if (interface_number != morvik::sim::kInterface) {
    return LIBUSB_ERROR_NOT_FOUND;
  }
  return sim.usb.claimError;
}

MORVIK_SIM_LIBUSB_EXPORT int LIBUSB_CALL libusb_release_interface(libusb_device_handle *dev_handle,
                                                                  int interface_number) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  sim.usb.counts.release++;
  if (!sim.usb.owns(dev_handle)) {
    return LIBUSB_ERROR_INVALID_PARAM;
  }
  if (!sim.usb.live(dev_handle)) {
    return LIBUSB_ERROR_NO_DEVICE;
  }
  return interface_number == morvik::sim::kInterface ? LIBUSB_SUCCESS : LIBUSB_ERROR_NOT_FOUND;
}

MORVIK_SIM_LIBUSB_EXPORT void LIBUSB_CALL libusb_close(libusb_device_handle *dev_handle) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  sim.usb.counts.close++;
  if (sim.usb.owns(dev_handle)) {
    dev_handle->inUse = false;
  }
}

// One synchronous transfer. The work is done under the lock; the time the transfer takes on the
// bus (latency, or a fault's delay) is slept out after it, on the steady clock, without the lock.
MORVIK_SIM_LIBUSB_EXPORT int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle *dev_handle,
                                                              unsigned char endpoint, unsigned char *data,
                                                              int length, int *transferred,
                                                              unsigned int timeout) {
  const Clock::time_point start = Clock::now();
  auto &sim = simulator();
  Clock::time_point done = start;
  int result = LIBUSB_SUCCESS;
  int moved = 0;
  {
    std::lock_guard lock(sim.mutex);
    const bool out = endpoint == morvik::sim::kEndpointOut;
    (out ? sim.usb.counts.bulkOut : sim.usb.counts.bulkIn)++;
    if (transferred != nullptr) {
      *transferred = 0;
    }
    if (!sim.usb.owns(dev_handle) || data == nullptr || length < 0) {
      return LIBUSB_ERROR_INVALID_PARAM;
    }
    if (!sim.usb.live(dev_handle)) {
      return LIBUSB_ERROR_NO_DEVICE;
    }
    if (!out && endpoint != morvik::sim::kEndpointIn) {
      return LIBUSB_ERROR_NOT_FOUND;
    }
    const Direction dir = out ? Direction::Out : Direction::In;
    morvik::sim::TransferFault fault{};
    const bool faulted = sim.usb.takeFault(dir, fault);
    if (faulted && fault.kind == morvik::sim::TransferFault::Kind::Fail) {
      // A negative delay is the transfer's own timeout (0 would mean none: then it fails at once).
      done = start + (fault.delay.count() >= 0 ? fault.delay : std::chrono::milliseconds(timeout));
      result = fault.code;
    } else {
      const auto half = sim.usb.latency / 2;
      done = start + (out ? half : sim.usb.latency - half);
      moved = out ? length : std::min(length, morvik::sim::kPacketSize);
      if (faulted) {
        moved = std::clamp(fault.bytes, 0, moved);
      }
      if (out) {
        const Clock::time_point now = Clock::now();
        sim.log.add(data, moved, now);
        sim.commandCount++;
        sim.station.command(data, std::min(moved, morvik::sim::kPacketSize), now);
      } else {
        moved = sim.station.reply(data, moved);
      }
    }
  }
  std::this_thread::sleep_until(done);
  if (transferred != nullptr) {
    *transferred = moved;
  }
  return result;
}

} // extern "C"
