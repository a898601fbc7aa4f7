// The simulated USB bus of the process: its base stations, shared by the libusb functions (called
// from the communication thread) and the control functions (called from anywhere), behind one lock.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

#include "base-station.h"
#include "command-log.h"
#include "morvik-sim.h"
#include "usb-device.h"

namespace morvik::sim {

inline constexpr int kMaxStations = MORVIK_SIM_MAX_BASE_STATIONS;
inline constexpr int kMaxPortDepth = 7; // as USB 3 allows

// One base station: where it sits on the bus, its USB device and its radio side with the arena.
struct Station {
  bool onBus = false;
  std::string portPath;
  std::uint8_t bus = 0;
  std::array<std::uint8_t, kMaxPortDepth> ports{};
  int portCount = 0;
  std::uint8_t deviceAddress = 0;
  UsbDevice usb;
  BaseStation station;
  CommandLog log;
  std::uint64_t commandCount = 0;
  libusb_device device{};

  bool listed() const { return onBus && usb.present; }
};

// Calls on the bus rather than on one device.
struct BusCounts {
  std::int64_t init, exit, open, getDeviceList, freeDeviceList;
};

struct Simulator {
  Simulator();

  std::mutex mutex;
  std::array<Station, kMaxStations> stations;
  int count = 1;    // stations[0, count) are or were added since the last reset
  int selected = 0; // the station per-device control calls act on
  int initError = 0;
  int initCount = 0; // libusb_init calls not yet matched by libusb_exit
  BusCounts counts{};

  Station &current() { return stations[static_cast<std::size_t>(selected)]; }
  // The station whose handle this is (open or not), or null for a pointer it never gave out.
  Station *ownerOf(const libusb_device_handle *h);
  // The station of a device from the list, or null for a pointer that is none of them.
  Station *ownerOf(const libusb_device *d);
  // Whether an arena other than station `self`'s holds the robot.
  bool livesElsewhere(int self, std::uint16_t address);
};

Simulator &simulator();

} // namespace morvik::sim
