// C++ convenience over morvik-sim.h, for tests, benchmarks and demos: the same control functions
// with standard types (chrono durations, vectors, optional). Every function here is an inline call
// of the C API; see morvik-sim.h for what each one does and for the base station it acts on.
#pragma once

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "morvik-sim.h"

namespace morvik::sim {

enum class Direction { Out = MORVIK_SIM_OUT, In = MORVIK_SIM_IN };

// The simulator's clock, morvikSimNowUs(): this machine's steady clock while simulated time is
// off, simulated microseconds while it is on. Its readings compare only with each other, never
// with another clock's (simulated time does not pass with the wall clock).
struct SimClock {
  using rep = std::int64_t;
  using period = std::micro;
  using duration = std::chrono::microseconds;
  using time_point = std::chrono::time_point<SimClock>;
  static constexpr bool is_steady = true;
  static time_point now() { return time_point(duration(morvikSimNowUs())); }
};

// A reading of the simulator's clock as the steady clock's: right only while simulated time is
// off (a program timing the simulator against its own steady clock).
inline std::chrono::steady_clock::time_point onSteadyClock(SimClock::time_point t) {
  return std::chrono::steady_clock::time_point(t.time_since_epoch());
}

// One OUT transfer the base station received.
struct CommandRecord {
  std::uint8_t bytes[64];
  int length;                // bytes the transfer carried
  SimClock::time_point time; // when it arrived, on the simulator's clock (to the microsecond)
};

// What a simulated robot currently is and does (MorvikSimRobot with C++ types).
struct RobotView {
  std::int32_t address;              // low 16 bits, as on the radio
  double x, y;                       // position in the arena, millimetres
  double headingDeg;                 // heading, degrees
  std::int8_t leftSpeed, rightSpeed; // last speeds received (decoded from the speed bytes)
  std::uint8_t red, green, blue;     // RGB LED as last received
  std::uint8_t smallLeds;            // small LEDs as last received
  std::uint8_t flags0, flags1;       // command flag bytes as last received
  bool sleeping;                     // put to sleep by the sleep form, not answering
  int sensorCalibrations;            // calibration requests acted on
  int odometryCalibrations;          // odometry calibration requests acted on
  std::int32_t leftSteps, rightSteps;
  std::uint32_t batteryAdc;
  bool charging;
  double odomX, odomY;  // the robot's own odometry, millimetres from where it was last calibrated
  double odomThetaDeg;  // its odometry heading, degrees
  double batteryCharge; // 0 (empty) to 1 (full)
  std::uint8_t selector;
  std::uint8_t tvRemoteCommand;
  bool buttonPressed;
};

using CallCounts = MorvikSimCallCounts;

inline RobotView toView(const MorvikSimRobot &r) {
  return RobotView{r.address,
                   r.x,
                   r.y,
                   r.headingDeg,
                   r.leftSpeed,
                   r.rightSpeed,
                   r.red,
                   r.green,
                   r.blue,
                   r.smallLeds,
                   r.flags0,
                   r.flags1,
                   r.sleeping != 0,
                   r.sensorCalibrations,
                   r.odometryCalibrations,
                   r.leftSteps,
                   r.rightSteps,
                   r.batteryAdc,
                   r.charging != 0,
                   r.odomX,
                   r.odomY,
                   r.odomThetaDeg,
                   r.batteryCharge,
                   r.selector,
                   r.tvRemoteCommand,
                   r.buttonPressed != 0};
}

inline void reset() {
  morvikSimReset();
}

// The bus: more base stations and which one the calls below act on.
inline int addBaseStation(const std::string &portPath) {
  return morvikSimAddBaseStation(portPath.c_str());
}
inline bool selectBaseStation(int number) {
  return morvikSimSelectBaseStation(number) == 0;
}
inline int selectedBaseStation() {
  return morvikSimSelectedBaseStation();
}
inline int baseStationCount() {
  return morvikSimBaseStationCount();
}

inline void setDevicePresent(bool present) {
  morvikSimSetDevicePresent(present ? 1 : 0);
}
inline void setInitError(int code) {
  morvikSimSetInitError(code);
}
inline void setOpenError(int code) {
  morvikSimSetOpenError(code);
}
inline void setClaimError(int code) {
  morvikSimSetClaimError(code);
}
inline void unplug() {
  morvikSimUnplug();
}

inline void failTransfers(Direction dir, int count, int code,
                          std::chrono::microseconds delay = std::chrono::microseconds{0}) {
  morvikSimFailTransfers(static_cast<int>(dir), count, code, delay.count());
}
inline void shortTransfers(Direction dir, int count, int bytes) {
  morvikSimShortTransfers(static_cast<int>(dir), count, bytes);
}
inline void setLatency(std::chrono::microseconds roundTrip) {
  morvikSimSetLatencyUs(roundTrip.count());
}
inline void setReplyLoss(double probability, std::uint32_t seed) {
  morvikSimSetReplyLoss(probability, seed);
}
inline void setRobotAbsent(std::int32_t address, bool absent) {
  morvikSimSetRobotAbsent(address, absent ? 1 : 0);
}
inline void setRobotReplyLoss(std::int32_t address, double probability) {
  morvikSimSetRobotReplyLoss(address, probability);
}
inline void placeRobot(std::int32_t address, double x, double y, double headingDeg) {
  morvikSimPlaceRobot(address, x, y, headingDeg);
}

inline std::vector<CommandRecord> commandLog() {
  std::vector<MorvikSimCommand> raw;
  int n = 0;
  do { // the log may grow between asking its size and copying it
    raw.resize(static_cast<std::size_t>(morvikSimCommandLogSize()) + 16);
    n = morvikSimGetCommandLog(raw.data(), static_cast<int>(raw.size()));
  } while (n == static_cast<int>(raw.size()));
  std::vector<CommandRecord> out(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    std::copy(std::begin(raw[i].bytes), std::end(raw[i].bytes), out[i].bytes);
    out[i].length = raw[i].length;
    out[i].time = SimClock::time_point(SimClock::duration{raw[i].timeUs});
  }
  return out;
}
inline void setCommandLogCapacity(std::size_t capacity) {
  morvikSimSetCommandLogCapacity(static_cast<int>(std::min<std::size_t>(capacity, INT_MAX)));
}
inline void clearCommandLog() {
  morvikSimClearCommandLog();
}
inline std::uint64_t commandCount() {
  return morvikSimCommandCount();
}

inline std::optional<RobotView> robot(std::int32_t address) {
  MorvikSimRobot r{};
  if (morvikSimGetRobot(address, &r) != 0) {
    return std::nullopt;
  }
  return toView(r);
}
inline std::vector<RobotView> robots() {
  std::vector<MorvikSimRobot> raw;
  int n = 0;
  do {
    raw.resize(static_cast<std::size_t>(morvikSimRobotCount()) + 8);
    n = morvikSimGetRobots(raw.data(), static_cast<int>(raw.size()));
  } while (n == static_cast<int>(raw.size()));
  std::vector<RobotView> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    out.push_back(toView(raw[static_cast<std::size_t>(i)]));
  }
  return out;
}

inline void setBatteryCharge(std::int32_t address, double charge) {
  morvikSimSetBatteryCharge(address, charge);
}
inline void setSelector(std::int32_t address, std::uint8_t position) {
  morvikSimSetSelector(address, position);
}
inline void setTvRemoteCommand(std::int32_t address, std::uint8_t command) {
  morvikSimSetTvRemoteCommand(address, command);
}
inline void setButtonPressed(std::int32_t address, bool pressed) {
  morvikSimSetButtonPressed(address, pressed ? 1 : 0);
}

inline void setFixedTimeStep(std::chrono::microseconds step) {
  morvikSimSetFixedTimeStepUs(step.count());
}
inline void setSleepDuration(std::chrono::microseconds duration) {
  morvikSimSetSleepDurationUs(duration.count());
}

inline CallCounts callCounts() {
  CallCounts c{};
  morvikSimGetCallCounts(&c);
  return c;
}

} // namespace morvik::sim
