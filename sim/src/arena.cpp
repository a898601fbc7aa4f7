/*
 * Answers floor, light and wall queries from fixed arena constants and the arguments alone; no
 * state is kept, so calls can come in any order.
 */
#include "arena.h"

#include <algorithm>
#include <limits>

namespace morvik::sim {

namespace {
constexpr Vec2 kLamp{250.0, 300.0};
constexpr double kLampHeight = 1200.0;
constexpr double kLineReflectance = 0.08;
constexpr double kChargerReflectance = 0.45;
} // namespace

double wrapAngle(double radians) {
  if (radians > -kPi && radians <= kPi) {
    return radians; // what remainder() gives for these, at a fraction of its cost
  }
  double a = std::remainder(radians, 2.0 * kPi);
  // remainder() can return -pi itself, which the half-open range excludes, so it becomes +pi.
  if (a <= -kPi) {
    a += 2.0 * kPi;
  }
  return a;
}

double floorReflectance(Vec2 p) {
  if (onCharger(p)) {
    return kChargerReflectance;
  }
  const double fromCentre = length(p - kArenaCentre);
  if (std::abs(fromCentre - kLineRadius) <= kLineHalfWidth) {
    return kLineReflectance;
  }
  return 1.0;
}

bool onCharger(Vec2 p) {
  return p.x >= kChargerFrom && p.y >= kChargerFrom;
}

double lightAt(Vec2 p) {
  const double d = length(p - kLamp) / kLampHeight;
  // 1 right under the lamp, 0.5 at 1200 mm from that point.
  return 1.0 / (1.0 + d * d);
}

Vec2 towardsLamp(Vec2 p) {
  const Vec2 d = kLamp - p;
  const double l = length(d);
  // Right under the lamp no direction exists; +x avoids dividing by zero.
  return l > 1e-9 ? (1.0 / l) * d : Vec2{1.0, 0.0};
}

double distanceToWall(Vec2 origin, Vec2 dir) {
  double best = std::numeric_limits<double>::infinity();
  auto consider = [&](double pos, double d, double wall) {
    // A ray parallel to these walls never meets them.
    if (d != 0.0) {
      const double t = (wall - pos) / d;
      if (t >= 0.0) {
        best = std::min(best, t);
      }
    }
  };
  // From (500, 500) along (0.6, 0.8), x gives about 833 and y 625, so 625 is returned.
  consider(origin.x, dir.x, dir.x > 0 ? kArenaSize : 0.0);
  consider(origin.y, dir.y, dir.y > 0 ? kArenaSize : 0.0);
  return best;
}

} // namespace morvik::sim
