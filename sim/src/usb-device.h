// The USB side of the simulated base station: whether it is plugged in, the handles opened on it,
// the faults waiting for the next transfers, the transfer latency and the calls counted.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>

#include "morvik-sim/control.h"

struct libusb_context {
  int unused;
};

struct libusb_device_handle {
  bool inUse;
  unsigned generation; // the plug-in it was opened on; stale once the device was unplugged
};

namespace morvik::sim {

inline constexpr std::uint16_t kVendorId = 0x1915;
inline constexpr std::uint16_t kProductId = 0x0101;
inline constexpr int kInterface = 0;
inline constexpr unsigned char kEndpointOut = 0x01;
inline constexpr unsigned char kEndpointIn = 0x81;

struct TransferFault {
  enum class Kind { Fail, Short } kind;
  int remaining;
  int code;                        // Fail: the libusb code returned
  std::chrono::microseconds delay; // Fail: how long the transfer takes; negative: its own timeout
  int bytes;                       // Short: bytes moved
};

struct UsbDevice {
  static constexpr std::chrono::microseconds kDefaultLatency{1000};

  bool present = true;
  unsigned generation = 1;
  int initError = 0;
  int claimError = 0;
  int initCount = 0; // libusb_init calls not yet matched by libusb_exit
  std::chrono::microseconds latency = kDefaultLatency;
  std::deque<TransferFault> outFaults, inFaults;
  CallCounts counts{};
  std::array<libusb_device_handle, 8> handles{};

  libusb_device_handle *openHandle();
  // A handle this device gave out and that is still open (possibly stale).
  bool owns(const libusb_device_handle *h) const;
  bool live(const libusb_device_handle *h) const { return owns(h) && h->generation == generation && present; }
  void unplug();
  // The fault for the next transfer in `dir`, if any is waiting; uses one of its count.
  bool takeFault(Direction dir, TransferFault &fault);
};

} // namespace morvik::sim
