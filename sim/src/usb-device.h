// The USB side of one simulated base station: whether it is plugged in, the handles opened on it,
// the faults waiting for the next transfers, the transfer latency and the calls counted.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>

struct libusb_context {
  int unused;
};

// One base station on the bus, as libusb's device list hands it out. It lives as long as the
// process: a list the host still holds never points at freed memory.
struct libusb_device {
  int station; // its number on the bus
  int refs;    // references the host holds (list entries, ref_device, open handles)
};

struct libusb_device_handle {
  bool inUse;
  unsigned generation; // the plug-in it was opened on; stale once the device was unplugged
  int station;         // the base station it was opened on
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

// libusb calls made on one device and its handles.
struct DeviceCounts {
  std::int64_t openDevice, claim, release, close, bulkOut, bulkIn;
};

struct UsbDevice {
  static constexpr std::chrono::microseconds kDefaultLatency{1000};

  bool present = true;
  unsigned generation = 1;
  int openError = 0;
  int claimError = 0;
  std::chrono::microseconds latency = kDefaultLatency;
  std::deque<TransferFault> outFaults, inFaults;
  DeviceCounts counts{};
  std::array<libusb_device_handle, 8> handles{};

  // A free handle marked as opened on the present plug-in, or null when all are in use.
  libusb_device_handle *openHandle(int station);
  // A handle this device gave out and that is still open (possibly stale).
  bool owns(const libusb_device_handle *h) const;
  bool live(const libusb_device_handle *h) const { return owns(h) && h->generation == generation && present; }
  void unplug();
  // The fault for the next transfer in that direction, if any is waiting; uses one of its count.
  bool takeFault(bool out, TransferFault &fault);
};

} // namespace morvik::sim
