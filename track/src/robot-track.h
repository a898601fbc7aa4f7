// One robot's pose over the frames: a pose further from the last than the robot can drive in the
// time between is held back until the next sighting confirms it (a marker misread for a moment, or
// another one mistaken for it, must not throw the robot across the arena).
#pragma once

#include <cstdint>

namespace morvik::track {

struct Sighting {
  double x, y, headingDeg;
  int64_t timeUs;
};

class RobotTrack {
public:
  static constexpr double kToleranceMm = 15.0; // detection noise and a frame's timing slack

  // True when the sighting became the pose; false when it was held back as a jump.
  bool offer(const Sighting &s, double maxSpeedMmPerS);

  bool seen() const { return seen_; }
  const Sighting &pose() const { return pose_; }

private:
  static bool reachable(const Sighting &from, const Sighting &to, double maxSpeedMmPerS);

  bool seen_ = false;
  Sighting pose_{};
  bool held_ = false;
  Sighting candidate_{};
};

} // namespace morvik::track
