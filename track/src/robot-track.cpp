#include "robot-track.h"

#include <algorithm>
#include <cmath>

namespace morvik::track {

bool RobotTrack::reachable(const Sighting &from, const Sighting &to, double maxSpeedMmPerS) {
  const double seconds = std::max<int64_t>(to.timeUs - from.timeUs, 0) / 1e6;
  return std::hypot(to.x - from.x, to.y - from.y) <= maxSpeedMmPerS * seconds + kToleranceMm;
}

bool RobotTrack::offer(const Sighting &s, double maxSpeedMmPerS) {
  // Confirmed: the last accepted pose, or the held candidate, leads to this one.
  if (!seen_ || reachable(pose_, s, maxSpeedMmPerS) || (held_ && reachable(candidate_, s, maxSpeedMmPerS))) {
    seen_ = true;
    pose_ = s;
    held_ = false;
    return true;
  }
  held_ = true;
  candidate_ = s;
  return false;
}

} // namespace morvik::track
