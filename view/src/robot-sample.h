// One sample of the swarm, read through the library's public getters.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace morvik::view {

struct RobotSample {
  int32_t address = 0;
  // Position in millimetres and heading in degrees; empty while the simulator has not met the robot.
  std::optional<double> x, y, heading;
  std::array<int, 3> rgb{};
  int32_t batteryPercent = 0;
  double linkQuality = 0; // percent of its own exchanges answered in the last complete window
  std::array<int32_t, 8> proximity{};
  std::array<int32_t, 4> ground{};
  int32_t flagsRx = 0;
  bool sleeping = false;
};

struct SwarmSample {
  int64_t timeUs = 0;      // monotonic clock, microseconds
  bool simulator = false;  // positions are the simulator's true poses
  double arenaMm = 0;      // side of the simulated arena (simulator only)
  int32_t baseStation = 1; // getBaseStationState(): 0 open, 1 not opened, 2 lost
  std::vector<RobotSample> robots;
};

// Reads every registered robot now. Never waits for the radio.
SwarmSample sampleSwarm();

} // namespace morvik::view
