// One sample of the swarm: what a snapshot source reads, whatever it reads it from.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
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
  std::optional<int64_t> lastReplyAgeMs; // empty: never answered
  int32_t missedReplies = 0;             // own exchanges in a row without data
  bool timedOut = false;                 // stopped by the command timeout
  bool charging = false;
  std::array<int32_t, 2> speed{}; // the commanded wheel speeds, left and right
  std::optional<int64_t> poseAgeMs; // camera poses only: since the pose's frame was taken
};

// Where a replay stands (a recording played back instead of a live swarm).
struct ReplayPosition {
  int64_t timeUs = 0;     // from the start of the recording
  int64_t durationUs = 0; // the whole recording
  bool playing = false;
  double speed = 1.0; // 1 is real time
};

struct SwarmSample {
  int64_t timeUs = 0;      // monotonic clock (or the recording's clock), microseconds
  std::string mode = "live"; // "live", "replay" or "dds": who the sample comes from
  bool simulator = false;  // positions are the simulator's true poses
  bool camera = false;     // positions are tracked poses (a camera over the arena)
  std::optional<double> arenaMm; // side of the arena in millimetres, when known
  int32_t baseStation = 1; // getBaseStationState(): 0 open, 1 not opened, 2 lost
  double exchangesPerSecond = 0;
  int32_t registered = 0;         // robots registered, which may briefly differ from robots.size()
  std::optional<ReplayPosition> replay; // replay mode only
  std::optional<int64_t> wallClockUs;   // when the sample's moment happened, microseconds since
                                        // 1970, where it is not now (a replay); not in the JSON
  std::vector<RobotSample> robots;
};

} // namespace morvik::view
