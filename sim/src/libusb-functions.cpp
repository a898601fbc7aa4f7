// The libusb-1.0 functions a transport calls, answered by the simulated bus: set-up, the device
// list and what it tells of each device, opening (by ids or by device), the interface and the bulk
// transfers. Only the default context exists; a caller's context pointer gets a placeholder.
#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "simulated-time.h"
#include "simulator.h"

using morvik::sim::simulator;
using morvik::sim::Station;
using Clock = std::chrono::steady_clock;

namespace {
libusb_context placeholderContext{};

// The caller holds the lock. When openHandle has no handle to give, no reference is taken, so
// references stay paired with the drop in libusb_close.
libusb_device_handle *openOn(Station &s, int number) {
  libusb_device_handle *h = s.usb.openHandle(number);
  if (h != nullptr) {
    s.device.refs++; // an open handle holds its device
  }
  return h;
}
} // namespace

extern "C" {

int LIBUSB_CALL libusb_init(libusb_context **ctx) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  // Counted before the error check, so failed calls show up in the call counts, while initCount
  // rises only on success.
  sim.counts.init++;
  if (sim.initError != 0) {
    return sim.initError;
  }
  sim.initCount++;
  if (ctx != nullptr) {
    *ctx = &placeholderContext;
  }
  return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_exit(libusb_context *) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  sim.counts.exit++;
  // Surplus calls stop at 0. At 0, listing devices and opening by ids are refused until the next
  // successful libusb_init.
  sim.initCount = std::max(0, sim.initCount - 1);
}

// The first base station on the bus, in the order they were plugged in, as libusb takes the first
// match of its device list.
libusb_device_handle *LIBUSB_CALL libusb_open_device_with_vid_pid(libusb_context *, uint16_t vendor_id,
                                                                  uint16_t product_id) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  sim.counts.open++;
  if (sim.initCount == 0 || vendor_id != morvik::sim::kVendorId || product_id != morvik::sim::kProductId) {
    return nullptr;
  }
  for (int i = 0; i < sim.count; ++i) {
    Station &s = sim.stations[static_cast<std::size_t>(i)];
    if (s.listed()) {
      // The first listed station settles the call: with an open error set, or no handle to give,
      // the result is null and later stations are not tried.
      return s.usb.openError == 0 ? openOn(s, i) : nullptr;
    }
  }
  return nullptr;
}

ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context *, libusb_device ***list) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  sim.counts.getDeviceList++;
  if (list == nullptr || sim.initCount == 0) {
    return LIBUSB_ERROR_INVALID_PARAM;
  }
  int n = 0;
  // The extra element holds the null terminator. The caller owns the array and gives it back
  // through libusb_free_device_list, which also drops the references taken here if asked to.
  auto *devices = new libusb_device *[morvik::sim::kMaxStations + 1];
  for (int i = 0; i < sim.count; ++i) {
    Station &s = sim.stations[static_cast<std::size_t>(i)];
    if (s.listed()) {
      s.device.refs++;
      devices[n++] = &s.device;
    }
  }
  devices[n] = nullptr;
  *list = devices;
  return n;
}

void LIBUSB_CALL libusb_free_device_list(libusb_device **list, int unref_devices) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  sim.counts.freeDeviceList++;
  if (list == nullptr) {
    return;
  }
  // With 0 the caller keeps the references from the list and has to drop each with
  // libusb_unref_device. The walk relies on the null terminator.
  if (unref_devices != 0) {
    for (libusb_device **d = list; *d != nullptr; ++d) {
      (*d)->refs = std::max(0, (*d)->refs - 1);
    }
  }
  delete[] list;
}

libusb_device *LIBUSB_CALL libusb_ref_device(libusb_device *dev) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  // A null or foreign pointer is passed back untouched. The count only records references;
  // reaching 0 frees nothing, because a device is part of its station.
  if (sim.ownerOf(dev) != nullptr) {
    dev->refs++;
  }
  return dev;
}

void LIBUSB_CALL libusb_unref_device(libusb_device *dev) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  if (sim.ownerOf(dev) != nullptr) {
    dev->refs = std::max(0, dev->refs - 1);
  }
}

int LIBUSB_CALL libusb_get_device_descriptor(libusb_device *dev, struct libusb_device_descriptor *desc) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  if (sim.ownerOf(dev) == nullptr || desc == nullptr) {
    return LIBUSB_ERROR_INVALID_PARAM;
  }
  *desc = libusb_device_descriptor{};
  desc->bLength = LIBUSB_DT_DEVICE_SIZE;
  desc->bDescriptorType = LIBUSB_DT_DEVICE;
  // Binary-coded decimal: USB 2.0 here, device release 1.00 in bcdDevice below. The string indices
  // stay 0 from the zeroing above, which in USB means no string.
  desc->bcdUSB = 0x0200;
  desc->bDeviceClass = LIBUSB_CLASS_PER_INTERFACE;
  desc->bMaxPacketSize0 = 64;
  desc->idVendor = morvik::sim::kVendorId;
  desc->idProduct = morvik::sim::kProductId;
  desc->bcdDevice = 0x0100;
  desc->bNumConfigurations = 1;
  return LIBUSB_SUCCESS;
}

uint8_t LIBUSB_CALL libusb_get_bus_number(libusb_device *dev) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  const Station *s = sim.ownerOf(dev);
  return s == nullptr ? 0 : s->bus;
}

uint8_t LIBUSB_CALL libusb_get_device_address(libusb_device *dev) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  const Station *s = sim.ownerOf(dev);
  return s == nullptr ? 0 : s->deviceAddress;
}

int LIBUSB_CALL libusb_get_port_numbers(libusb_device *dev, uint8_t *port_numbers, int port_numbers_len) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  const Station *s = sim.ownerOf(dev);
  if (s == nullptr || port_numbers == nullptr || port_numbers_len <= 0) {
    return LIBUSB_ERROR_INVALID_PARAM;
  }
  // Tested before copying, so a short buffer is left untouched. For "1-2.3" a length of 1 gives
  // the overflow error, while 2 stores 2 and 3 and returns 2.
  if (port_numbers_len < s->portCount) {
    return LIBUSB_ERROR_OVERFLOW;
  }
  std::copy_n(s->ports.begin(), s->portCount, port_numbers);
  return s->portCount;
}

int LIBUSB_CALL libusb_open(libusb_device *dev, libusb_device_handle **dev_handle) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  Station *s = sim.ownerOf(dev);
  if (s == nullptr || dev_handle == nullptr) {
    return LIBUSB_ERROR_INVALID_PARAM;
  }
  s->usb.counts.openDevice++;
  // Absence is reported ahead of a set open error, and `*dev_handle` is written only on success.
  if (!s->listed()) {
    return LIBUSB_ERROR_NO_DEVICE;
  }
  if (s->usb.openError != 0) {
    return s->usb.openError;
  }
  libusb_device_handle *h = openOn(*s, dev->station);
  if (h == nullptr) {
    return LIBUSB_ERROR_NO_MEM;
  }
  *dev_handle = h;
  return LIBUSB_SUCCESS;
}

libusb_device *LIBUSB_CALL libusb_get_device(libusb_device_handle *dev_handle) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  Station *s = sim.ownerOf(dev_handle);
  // No reference is added for the caller, as in libusb itself.
  return s != nullptr && s->usb.owns(dev_handle) ? &s->device : nullptr;
}

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle *dev_handle, int interface_number) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  Station *s = sim.ownerOf(dev_handle);
  if (s == nullptr) {
    return LIBUSB_ERROR_INVALID_PARAM;
  }
  s->usb.counts.claim++;
  if (!s->usb.owns(dev_handle)) {
    return LIBUSB_ERROR_INVALID_PARAM;
  }
  // A handle opened before an unplug still belongs to the station but is no longer live, hence a
  // missing device and not a bad parameter.
  if (!s->usb.live(dev_handle)) {
    return LIBUSB_ERROR_NO_DEVICE;
  }
  if (interface_number != morvik::sim::kInterface) {
    return LIBUSB_ERROR_NOT_FOUND;
  }
  // The set error comes last, so it shows only for a live handle and the right interface; 0 equals
  // LIBUSB_SUCCESS.
  return s->usb.claimError;
}

int LIBUSB_CALL libusb_release_interface(libusb_device_handle *dev_handle, int interface_number) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  Station *s = sim.ownerOf(dev_handle);
  if (s == nullptr) {
    return LIBUSB_ERROR_INVALID_PARAM;
  }
  s->usb.counts.release++;
  if (!s->usb.owns(dev_handle)) {
    return LIBUSB_ERROR_INVALID_PARAM;
  }
  if (!s->usb.live(dev_handle)) {
    return LIBUSB_ERROR_NO_DEVICE;
  }
  return interface_number == morvik::sim::kInterface ? LIBUSB_SUCCESS : LIBUSB_ERROR_NOT_FOUND;
}

void LIBUSB_CALL libusb_close(libusb_device_handle *dev_handle) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  Station *s = sim.ownerOf(dev_handle);
  if (s == nullptr) {
    return;
  }
  s->usb.counts.close++;
  // The test is owns(), not live(), so a handle made stale by an unplug can still be closed and
  // its device reference dropped.
  if (s->usb.owns(dev_handle)) {
    dev_handle->inUse = false;
    s->device.refs = std::max(0, s->device.refs - 1);
  }
}

// One synchronous transfer. The work is done under the lock; the time the transfer takes on the
// bus (latency, or a fault's delay) is slept out after it, on the steady clock, without the lock.
// In simulated time it is added to the simulated clock instead, and nothing sleeps.
int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle *dev_handle, unsigned char endpoint,
                                     unsigned char *data, int length, int *transferred,
                                     unsigned int timeout) {
  auto &simulated = morvik::sim::simulatedTime();
  const bool simulatedTime = simulated.on();
  const Clock::time_point start =
      simulatedTime ? Clock::time_point(std::chrono::microseconds(simulated.now())) : Clock::now();
  auto &sim = simulator();
  Clock::time_point done = start;
  int result = LIBUSB_SUCCESS;
  int moved = 0;
  {
    std::lock_guard lock(sim.mutex);
    const bool out = endpoint == morvik::sim::kEndpointOut;
    // Cleared first, because the early returns below leave without setting it; they also skip the
    // wait at the end.
    if (transferred != nullptr) {
      *transferred = 0;
    }
    Station *s = sim.ownerOf(dev_handle);
    if (s == nullptr) {
      return LIBUSB_ERROR_INVALID_PARAM;
    }
    (out ? s->usb.counts.bulkOut : s->usb.counts.bulkIn)++;
    if (!s->usb.owns(dev_handle) || data == nullptr || length < 0) {
      return LIBUSB_ERROR_INVALID_PARAM;
    }
    if (!s->usb.live(dev_handle)) {
      return LIBUSB_ERROR_NO_DEVICE;
    }
    if (!out && endpoint != morvik::sim::kEndpointIn) {
      return LIBUSB_ERROR_NOT_FOUND;
    }
    morvik::sim::TransferFault fault{};
    // A fault is taken only once the arguments and the handle have passed, so a rejected call uses
    // none up.
    const bool faulted = s->usb.takeFault(out, fault);
    if (faulted && fault.kind == morvik::sim::TransferFault::Kind::Fail) {
      // A negative delay is the transfer's own timeout (0 would mean none: then it fails at once).
      done = start + (fault.delay.count() >= 0 ? fault.delay : std::chrono::milliseconds(timeout));
      // `moved` stays 0, and a failed OUT reaches neither the log nor the station.
      result = fault.code;
    } else {
      // Halving rounds down and IN takes the remainder, so a pair of transfers adds up to the full
      // round trip: 5 ticks split into 2 and 3.
      const auto half = s->usb.latency / 2;
      done = start + (out ? half : s->usb.latency - half);
      moved = out ? length : std::min(length, morvik::sim::kPacketSize);
      if (faulted) {
        // A short fault can only shrink the transfer, and the result is still success: 20 bytes
        // asked of a 64-byte OUT gives `moved` 20.
        moved = std::clamp(fault.bytes, 0, moved);
      }
      if (out) {
        // Read again in real time because waiting for the lock may have taken a while since
        // `start`.
        const Clock::time_point now = simulatedTime ? start : Clock::now();
        const int self = dev_handle->station;
        s->log.add(data, moved,
                   std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count());
        s->commandCount++;
        // The station gets at most one packet, though the log was given the full `moved` length.
        s->station.command(data, std::min(moved, morvik::sim::kPacketSize), now,
                           [&](std::uint16_t address) { return sim.livesElsewhere(self, address); });
      } else {
        moved = s->station.reply(data, moved);
      }
    }
  }
  if (simulatedTime) {
    simulated.advance(std::chrono::duration_cast<std::chrono::microseconds>(done - start).count());
  } else {
    // `done` counts from before the lock was taken, so time spent waiting for it is part of the
    // latency and not added on top.
    std::this_thread::sleep_until(done);
  }
  if (transferred != nullptr) {
    *transferred = moved;
  }
  return result;
}

} // extern "C"
