// The wander rule itself: wheel speeds from one robot's proximity readings, no I/O, so that it can
// be checked on tables of readings.
#pragma once

#include <cstdint>

namespace morvik::wander {

inline constexpr int kCruise = 30;    // speed on a clear way (about 40 mm/s on the robot)
inline constexpr int kNear = 80;      // a front reading above this is an obstacle to turn from
inline constexpr int kVeryNear = 300; // straight ahead above this: turn on the spot

struct Speeds {
  std::int8_t left, right;
};

// `proximity` as getAllProximity() fills it (0 and 7 front, 1 and 6 front diagonal, 2 and 5 side).
// `address` only breaks the tie of an obstacle dead ahead, so that neighbours do not mirror each
// other forever.
Speeds wanderSpeeds(const std::int32_t proximity[8], std::int32_t address);

} // namespace morvik::wander
