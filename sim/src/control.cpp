#include "morvik-sim/control.h"

#include <algorithm>

#include "arena.h"
#include "simulator.h"

namespace morvik::sim {

namespace {

std::uint16_t low16(std::int32_t address) {
  return static_cast<std::uint16_t>(address & 0xFFFF);
}

RobotView viewOf(const Robot &r) {
  RobotView v{};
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
  v.sleeping = r.sleeping;
  v.sensorCalibrations = r.sensorCalibrations;
  v.odometryCalibrations = r.odometryCalibrations;
  v.leftSteps = static_cast<std::int32_t>(static_cast<std::int64_t>(r.leftSteps));
  v.rightSteps = static_cast<std::int32_t>(static_cast<std::int64_t>(r.rightSteps));
  v.batteryAdc = static_cast<std::uint32_t>(780.0 + r.battery * 154.0 + 0.5);
  v.charging = r.charging;
  v.odomX = r.odomX;
  v.odomY = r.odomY;
  v.odomThetaDeg = radToDeg(r.odomTheta);
  v.batteryCharge = r.battery;
  return v;
}

template <typename F> void withRobot(std::int32_t address, F &&change) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  change(sim.station.world().contact(low16(address)));
}

} // namespace

Simulator &simulator() {
  static Simulator instance;
  return instance;
}

void reset() {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  // Handles already open stay usable and libusb stays set up: they belong to the host.
  UsbDevice fresh;
  fresh.handles = sim.usb.handles;
  fresh.generation = sim.usb.generation;
  fresh.initCount = sim.usb.initCount;
  sim.usb = fresh;
  sim.station = BaseStation{};
  sim.log = CommandLog{};
  sim.commandCount = 0;
}

void setDevicePresent(bool present) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  if (!present) {
    sim.usb.unplug();
  }
  sim.usb.present = present;
}

void setInitError(int code) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  sim.usb.initError = code;
}

void setClaimError(int code) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  sim.usb.claimError = code;
}

void unplug() {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  sim.usb.unplug();
}

void failTransfers(Direction dir, int count, int code, std::chrono::microseconds delay) {
  if (count <= 0) {
    return;
  }
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  auto &queue = dir == Direction::Out ? sim.usb.outFaults : sim.usb.inFaults;
  queue.push_back({TransferFault::Kind::Fail, count, code, delay, 0});
}

void shortTransfers(Direction dir, int count, int bytes) {
  if (count <= 0) {
    return;
  }
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  auto &queue = dir == Direction::Out ? sim.usb.outFaults : sim.usb.inFaults;
  queue.push_back({TransferFault::Kind::Short, count, 0, std::chrono::microseconds{0}, bytes});
}

void setLatency(std::chrono::microseconds roundTrip) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  sim.usb.latency = std::max(roundTrip, std::chrono::microseconds{0});
}

void setReplyLoss(double probability, std::uint32_t seed) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  sim.station.setReplyLoss(probability, seed);
}

void setRobotAbsent(std::int32_t address, bool absent) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  sim.station.setAbsent(low16(address), absent);
}

void placeRobot(std::int32_t address, double x, double y, double headingDeg) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  sim.station.world().place(low16(address), {x, y}, degToRad(headingDeg));
}

std::vector<CommandRecord> commandLog() {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  return sim.log.oldestFirst();
}

void setCommandLogCapacity(std::size_t capacity) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  sim.log.setCapacity(capacity);
}

void clearCommandLog() {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  sim.log.clear();
}

std::uint64_t commandCount() {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  return sim.commandCount;
}

std::optional<RobotView> robot(std::int32_t address) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  const Robot *r = sim.station.world().find(low16(address));
  if (r == nullptr) {
    return std::nullopt;
  }
  return viewOf(*r);
}

std::vector<RobotView> robots() {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  std::vector<RobotView> out;
  for (const auto &[address, r] : sim.station.world().robots()) {
    out.push_back(viewOf(r));
  }
  return out;
}

void setBatteryCharge(std::int32_t address, double charge) {
  withRobot(address, [&](Robot &r) { r.battery = std::clamp(charge, 0.0, 1.0); });
}

void setSelector(std::int32_t address, std::uint8_t position) {
  withRobot(address, [&](Robot &r) { r.selector = position; });
}

void setTvRemoteCommand(std::int32_t address, std::uint8_t command) {
  withRobot(address, [&](Robot &r) { r.tvRemoteCommand = command; });
}

void setButtonPressed(std::int32_t address, bool pressed) {
  withRobot(address, [&](Robot &r) { r.buttonPressed = pressed; });
}

void setFixedTimeStep(std::chrono::microseconds step) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  sim.station.setFixedStep(step);
}

void setSleepDuration(std::chrono::milliseconds duration) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  sim.station.setSleepDuration(duration);
}

CallCounts callCounts() {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  return sim.usb.counts;
}

} // namespace morvik::sim
