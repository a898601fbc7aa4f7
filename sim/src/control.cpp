// The simulator's control functions: the one implementation behind morvik-sim.h (and the C++
// layer over it). Each call takes the bus lock once, so it is atomic with respect to the transfers.
#include "morvik-sim.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>

#include "arena.h"
#include "robot-view.h"
#include "robot.h"
#include "sensors.h"
#include "simulator.h"

namespace morvik::sim {

// The public macros and the internal constants state the same geometry twice; changing one alone
// stops the build here.
static_assert(MORVIK_SIM_ARENA_SIZE_MM == kArenaSize);
static_assert(MORVIK_SIM_ARENA_CENTRE_X_MM == kArenaCentre.x &&
              MORVIK_SIM_ARENA_CENTRE_Y_MM == kArenaCentre.y);
static_assert(MORVIK_SIM_RING_RADIUS_MM == kLineRadius && MORVIK_SIM_RING_WIDTH_MM == 2 * kLineHalfWidth);
static_assert(MORVIK_SIM_CHARGER_X_MM == kChargerFrom && MORVIK_SIM_CHARGER_Y_MM == kChargerFrom);
static_assert(MORVIK_SIM_CHARGER_WIDTH_MM == kArenaSize - kChargerFrom &&
              MORVIK_SIM_CHARGER_HEIGHT_MM == kArenaSize - kChargerFrom);
static_assert(MORVIK_SIM_ROBOT_DIAMETER_MM == 2 * kRobotRadius);

namespace {

constexpr const char *kFirstPortPath = "1-1";

// Only the low 16 bits count, so different arguments can mean the same robot: 0x12345 becomes
// 0x2345, and -1 becomes 0xFFFF.
std::uint16_t low16(std::int32_t address) {
  return static_cast<std::uint16_t>(address & 0xFFFF);
}

struct PortPath {
  std::uint8_t bus = 0;
  std::array<std::uint8_t, kMaxPortDepth> ports{};
  int portCount = 0;
};

// One number of a port path, 1..255 without leading zeros, advancing `p` past its digits.
std::optional<std::uint8_t> portNumber(const char *&p) {
  // This turns away "0" as well as "01". Each path then has a single spelling, which the duplicate
  // check in morvikSimAddBaseStation needs, since it compares text.
  if (*p == '0') {
    return std::nullopt;
  }
  int value = 0;
  int digits = 0;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + (*p - '0');
    ++p;
    // Giving up at the fourth digit keeps a long run of digits from overflowing `value`; three
    // digits such as 999 get through and fail the range check below.
    if (++digits > 3) {
      return std::nullopt;
    }
  }
  if (digits == 0 || value < 1 || value > 255) {
    return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

// "BUS-PORT[.PORT]...", as sysfs names a device.
std::optional<PortPath> parsePortPath(const char *text) {
  if (text == nullptr) {
    return std::nullopt;
  }
  PortPath path;
  const char *p = text;
  const auto bus = portNumber(p);
  if (!bus || *p != '-') {
    return std::nullopt;
  }
  path.bus = *bus;
  // The body runs at least once, so a bus without a port fails: "1" stops at the missing '-', and
  // "1-" at portNumber finding no digit. "1-2.3" gives bus 1, ports {2, 3} and portCount 2.
  do {
    ++p; // the '-' or a '.'
    const auto port = portNumber(p);
    // The depth is tested before the store, so a path with more than kMaxPortDepth ports is
    // refused instead of being cut short or written past the array.
    if (!port || path.portCount == kMaxPortDepth) {
      return std::nullopt;
    }
    path.ports[static_cast<std::size_t>(path.portCount++)] = *port;
  } while (*p == '.');
  if (*p != '\0') {
    return std::nullopt;
  }
  return path;
}

// Station `number` plugged in at `path` in its starting state. Handles the host still has open on
// it and the references it holds stay; an unplug in between has already made old handles stale.
void plugIn(Simulator &sim, int number, const PortPath &path, const char *text) {
  Station &s = sim.stations[static_cast<std::size_t>(number)];
  // Whatever is not copied from the old device falls back to its default, including queued faults,
  // the claim and open errors, the latency and the per-device call counts.
  UsbDevice fresh;
  fresh.handles = s.usb.handles;
  fresh.generation = s.usb.generation;
  s.usb = fresh;
  s.station = BaseStation{};
  s.log = CommandLog{};
  s.commandCount = 0;
  s.portPath = text;
  s.bus = path.bus;
  s.ports = path.ports;
  s.portCount = path.portCount;
  // libusb_open passes this index on to the handle it opens, so it has to match the station's
  // place in the array.
  s.device.station = number;
  // Device numbers are unique per bus; 1 is the root hub.
  std::uint8_t address = 2;
  // Runs until a whole pass finds no clash, so the result does not hang on the order of the
  // stations. With stations holding 2 and then 3 on this bus, the first pass raises the number to
  // 4 and the second confirms it.
  for (bool taken = true; taken;) {
    taken = false;
    for (int i = 0; i < sim.count; ++i) {
      const Station &other = sim.stations[static_cast<std::size_t>(i)];
      // The station itself is skipped because on a reset it is still on the bus with its previous
      // number.
      if (i != number && other.onBus && other.bus == s.bus && other.deviceAddress == address) {
        taken = true;
        ++address;
      }
    }
  }
  s.deviceAddress = address;
  s.onBus = true;
}

} // namespace

MorvikSimRobot viewOf(const Robot &r) {
  MorvikSimRobot v{};
  v.address = r.address;
  v.x = r.pos.x;
  v.y = r.pos.y;
  v.headingDeg = radToDeg(r.heading);
  v.leftSpeed = r.leftCommand;
  v.rightSpeed = r.rightCommand;
  v.red = r.red;
  v.green = r.green;
  v.blue = r.blue;
  v.smallLeds = r.smallLeds;
  v.flags0 = r.flags0;
  v.flags1 = r.flags1;
  v.sleeping = r.sleeping ? 1 : 0;
  v.sensorCalibrations = r.sensorCalibrations;
  v.odometryCalibrations = r.odometryCalibrations;
  // A total beyond 32 bits wraps round in the outer cast: 2147483648 steps are reported as
  // -2147483648.
  v.leftSteps = static_cast<std::int32_t>(static_cast<std::int64_t>(r.leftSteps));
  v.rightSteps = static_cast<std::int32_t>(static_cast<std::int64_t>(r.rightSteps));
  // The charge runs from 0 to 1 and is mapped linearly between the empty and full readings; adding
  // 0.5 turns the cast's truncation into rounding to nearest.
  v.batteryAdc =
      static_cast<std::uint32_t>(kBatteryEmptyAdc + r.battery * (kBatteryFullAdc - kBatteryEmptyAdc) + 0.5);
  v.charging = r.charging ? 1 : 0;
  v.odomX = r.odomX;
  v.odomY = r.odomY;
  v.odomThetaDeg = radToDeg(r.odomTheta);
  v.batteryCharge = r.battery;
  v.selector = r.selector;
  v.tvRemoteCommand = r.tvRemoteCommand;
  v.buttonPressed = r.buttonPressed ? 1 : 0;
  return v;
}

namespace {

// The robot in the selected arena: carried over from another arena that holds it, or created at
// its default place when no arena does.
Robot &adopt(Simulator &sim, std::uint16_t address) {
  World &here = sim.current().station.world();
  if (here.find(address) == nullptr) {
    // The first arena that hands the robot over ends the search, so contact() below then finds it
    // here instead of creating a second one.
    for (int i = 0; i < sim.count; ++i) {
      if (i != sim.selected &&
          here.takeFrom(sim.stations[static_cast<std::size_t>(i)].station.world(), address)) {
        break;
      }
    }
  }
  return here.contact(address);
}

// Every per-robot setter built on this has the side effect of adopt(): naming an address brings
// that robot into the selected arena or creates it there.
template <typename F> void withRobot(std::int32_t address, F &&change) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  change(adopt(sim, low16(address)));
}

template <typename F> void withStation(F &&change) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  change(sim.current());
}

// A fault goes on the selected station's queue for one direction, and libusb_bulk_transfer takes
// it from there. An unknown direction or a count of zero or less queues nothing.
void queueFault(int direction, TransferFault fault) {
  if (fault.remaining <= 0 || (direction != MORVIK_SIM_OUT && direction != MORVIK_SIM_IN)) {
    return;
  }
  withStation(
      [&](Station &s) { (direction == MORVIK_SIM_OUT ? s.usb.outFaults : s.usb.inFaults).push_back(fault); });
}

} // namespace

Simulator::Simulator() {
  // The parse result is used unchecked because the constant is a valid path: bus 1, port 1.
  plugIn(*this, 0, *parsePortPath(kFirstPortPath), kFirstPortPath);
}

// The pointer is only compared with each station's handle storage, never read through, so null or
// a foreign pointer gives nullptr. All kMaxStations are searched, not just `count`, so a handle on
// a station that morvikSimReset removed is still recognised and can be closed.
Station *Simulator::ownerOf(const libusb_device_handle *h) {
  for (int i = 0; i < kMaxStations; ++i) {
    const auto &handles = stations[static_cast<std::size_t>(i)].usb.handles;
    if (h >= handles.data() && h < handles.data() + handles.size()) {
      return &stations[static_cast<std::size_t>(i)];
    }
  }
  return nullptr;
}

Station *Simulator::ownerOf(const libusb_device *d) {
  for (auto &s : stations) {
    if (&s.device == d) {
      return &s;
    }
  }
  return nullptr;
}

// Takes no lock: libusb_bulk_transfer calls it, through the callback it gives the station, while
// already holding it.
bool Simulator::livesElsewhere(int self, std::uint16_t address) {
  for (int i = 0; i < count; ++i) {
    if (i != self && stations[static_cast<std::size_t>(i)].station.world().find(address) != nullptr) {
      return true;
    }
  }
  return false;
}

Simulator &simulator() {
  static Simulator instance;
  return instance;
}

} // namespace morvik::sim

using morvik::sim::simulator;
using morvik::sim::Station;

extern "C" {

void morvikSimReset(void) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  // Added stations are unplugged, which makes their handles stale. Station 0 is not: plugIn below
  // restores it around the handles still open on it.
  for (int i = 1; i < sim.count; ++i) {
    Station &s = sim.stations[static_cast<std::size_t>(i)];
    s.usb.unplug();
    s.onBus = false;
    s.station = morvik::sim::BaseStation{};
    s.log = morvik::sim::CommandLog{};
  }
  sim.count = 1;
  sim.selected = 0;
  // initCount keeps its value, so a host that called libusb_init before the reset can go on
  // listing and opening devices.
  sim.initError = 0;
  sim.counts = {};
  morvik::sim::plugIn(sim, 0, *morvik::sim::parsePortPath(morvik::sim::kFirstPortPath),
                      morvik::sim::kFirstPortPath);
}

int morvikSimAddBaseStation(const char *portPath) {
  const auto path = morvik::sim::parsePortPath(portPath);
  if (!path) {
    return -1;
  }
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  if (sim.count == morvik::sim::kMaxStations) {
    return -1;
  }
  for (int i = 0; i < sim.count; ++i) {
    // Station 0 holds "1-1" from the start, so adding that path fails.
    if (sim.stations[static_cast<std::size_t>(i)].portPath == portPath) {
      return -1;
    }
  }
  const int number = sim.count++;
  morvik::sim::plugIn(sim, number, *path, portPath);
  return number;
}

int morvikSimSelectBaseStation(int number) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  if (number < 0 || number >= sim.count) {
    return -1;
  }
  // This steers the control functions only; a transfer finds its station through its handle,
  // whatever is selected.
  sim.selected = number;
  return 0;
}

int morvikSimSelectedBaseStation(void) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  return sim.selected;
}

int morvikSimBaseStationCount(void) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  return sim.count;
}

int morvikSimGetBaseStationPortPath(int number, char *buffer, int size) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  if (number < 0 || number >= sim.count) {
    return -1;
  }
  const std::string &path = sim.stations[static_cast<std::size_t>(number)].portPath;
  if (buffer != nullptr && size > 0) {
    // The copy is cut to fit but the full length is returned: "1-2.3" into 4 bytes stores "1-2"
    // and returns 5, which tells the caller to bring 6.
    const std::size_t n = std::min(path.size(), static_cast<std::size_t>(size) - 1);
    std::memcpy(buffer, path.data(), n);
    buffer[n] = '\0';
  }
  return static_cast<int>(path.size());
}

void morvikSimSetInitError(int32_t code) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  sim.initError = code;
}

void morvikSimSetDevicePresent(int present) {
  morvik::sim::withStation([&](Station &s) {
    // Unplugging makes open handles stale, so they stay unusable after the device is made present
    // again.
    if (present == 0) {
      s.usb.unplug();
    }
    s.usb.present = present != 0;
  });
}

void morvikSimUnplug(void) {
  morvik::sim::withStation([](Station &s) { s.usb.unplug(); });
}

void morvikSimSetClaimError(int32_t code) {
  morvik::sim::withStation([&](Station &s) { s.usb.claimError = code; });
}

void morvikSimSetOpenError(int32_t code) {
  morvik::sim::withStation([&](Station &s) { s.usb.openError = code; });
}

void morvikSimFailTransfers(int direction, int32_t count, int32_t code, int64_t delayUs) {
  morvik::sim::queueFault(direction, {morvik::sim::TransferFault::Kind::Fail, count, code,
                                      std::chrono::microseconds{delayUs}, 0});
}

void morvikSimShortTransfers(int direction, int32_t count, int32_t bytes) {
  morvik::sim::queueFault(
      direction, {morvik::sim::TransferFault::Kind::Short, count, 0, std::chrono::microseconds{0}, bytes});
}

void morvikSimSetLatencyUs(int64_t roundTripUs) {
  morvik::sim::withStation(
      [&](Station &s) { s.usb.latency = std::chrono::microseconds{std::max<int64_t>(roundTripUs, 0)}; });
}

void morvikSimSetReplyLoss(double probability, uint32_t seed) {
  morvik::sim::withStation(
      [&](Station &s) { s.station.setReplyLoss(std::isnan(probability) ? 0.0 : probability, seed); });
}

void morvikSimSetRobotAbsent(int32_t address, int absent) {
  morvik::sim::withStation(
      [&](Station &s) { s.station.setAbsent(morvik::sim::low16(address), absent != 0); });
}

void morvikSimSetRobotReplyLoss(int32_t address, double probability) {
  morvik::sim::withStation([&](Station &s) {
    s.station.setRobotReplyLoss(morvik::sim::low16(address), std::isnan(probability) ? 0.0 : probability);
  });
}

void morvikSimPlaceRobot(int32_t address, double x, double y, double headingDeg) {
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(headingDeg)) {
    return; // a NaN pose would spread through every robot it meets
  }
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  const std::uint16_t a = morvik::sim::low16(address);
  morvik::sim::adopt(sim, a);
  // Whole turns off in degrees first: converting a huge heading to radians overflows to infinity.
  sim.current().station.world().place(a, {x, y}, morvik::sim::degToRad(std::remainder(headingDeg, 360.0)));
}

int morvikSimGetRobot(int32_t address, MorvikSimRobot *out) {
  if (out == nullptr) {
    return -1;
  }
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  // A lookup only: unlike the setters it neither creates the robot nor fetches it from another
  // arena.
  const morvik::sim::Robot *r = sim.current().station.world().find(morvik::sim::low16(address));
  if (r == nullptr) {
    return -1;
  }
  *out = morvik::sim::viewOf(*r);
  return 0;
}

int morvikSimRobotCount(void) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  return static_cast<int>(sim.current().station.world().robots().size());
}

int morvikSimGetRobots(MorvikSimRobot *array, int capacity) {
  if (array == nullptr || capacity <= 0) {
    return 0;
  }
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  int n = 0;
  for (const auto &[address, r] : sim.current().station.world().robots()) {
    if (n == capacity) {
      break;
    }
    array[n++] = morvik::sim::viewOf(r);
  }
  return n;
}

void morvikSimSetBatteryCharge(int32_t address, double charge) {
  // std::clamp would let a NaN through, as every ordering comparison with it is false; infinities
  // are clamped to 0 or 1.
  if (std::isnan(charge)) {
    return;
  }
  morvik::sim::withRobot(address, [&](morvik::sim::Robot &r) { r.battery = std::clamp(charge, 0.0, 1.0); });
}

void morvikSimSetSelector(int32_t address, uint8_t position) {
  morvik::sim::withRobot(address, [&](morvik::sim::Robot &r) { r.selector = position; });
}

void morvikSimSetTvRemoteCommand(int32_t address, uint8_t command) {
  morvik::sim::withRobot(address, [&](morvik::sim::Robot &r) { r.tvRemoteCommand = command; });
}

void morvikSimSetButtonPressed(int32_t address, int pressed) {
  morvik::sim::withRobot(address, [&](morvik::sim::Robot &r) { r.buttonPressed = pressed != 0; });
}

void morvikSimSetFixedTimeStepUs(int64_t stepUs) {
  morvik::sim::withStation(
      [&](Station &s) { s.station.setFixedStep(std::chrono::microseconds{std::max<int64_t>(stepUs, 0)}); });
}

void morvikSimSetSleepDurationUs(int64_t durationUs) {
  morvik::sim::withStation([&](Station &s) {
    s.station.setSleepDuration(std::chrono::microseconds{std::max<int64_t>(durationUs, 0)});
  });
}

int morvikSimCommandLogSize(void) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  return static_cast<int>(sim.current().log.size());
}

int morvikSimGetCommandLog(MorvikSimCommand *array, int capacity) {
  if (array == nullptr || capacity <= 0) {
    return 0;
  }
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  const auto &log = sim.current().log;
  // With 10 records and room for 4, the caller gets the last four, oldest first.
  const std::size_t n = std::min(log.size(), static_cast<std::size_t>(capacity));
  log.copyNewest(array, n);
  return static_cast<int>(n);
}

// A negative capacity counts as 0, which drops the kept records and stops recording;
// morvikSimCommandCount goes on counting.
void morvikSimSetCommandLogCapacity(int capacity) {
  morvik::sim::withStation(
      [&](Station &s) { s.log.setCapacity(static_cast<std::size_t>(std::max(capacity, 0))); });
}

void morvikSimClearCommandLog(void) {
  morvik::sim::withStation([](Station &s) { s.log.clear(); });
}

uint64_t morvikSimCommandCount(void) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  return sim.current().commandCount;
}

void morvikSimGetCallCounts(MorvikSimCallCounts *out) {
  if (out == nullptr) {
    return;
  }
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  // `bus` counts calls for the whole simulator, `dev` those on the selected station since it was
  // last plugged in. The initialisers below are positional and must follow the struct's field
  // order.
  const auto &bus = sim.counts;
  const auto &dev = sim.current().usb.counts;
  *out = MorvikSimCallCounts{bus.init,           bus.exit,       bus.open,  bus.getDeviceList,
                             bus.freeDeviceList, dev.openDevice, dev.claim, dev.release,
                             dev.close,          dev.bulkOut,    dev.bulkIn};
}

} // extern "C"
