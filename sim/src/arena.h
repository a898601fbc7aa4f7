// The world the simulated robots live in: a 1 m square with walls, a white floor with a dark ring
// line around its centre and a charger pad in one corner, lit by one lamp above the floor.
// Coordinates in millimetres, x to the right, y up, angles counter-clockwise from +x.
#pragma once

#include <cmath>

namespace morvik::sim {

struct Vec2 {
  double x, y;
};

inline Vec2 operator+(Vec2 a, Vec2 b) {
  return {a.x + b.x, a.y + b.y};
}
inline Vec2 operator-(Vec2 a, Vec2 b) {
  return {a.x - b.x, a.y - b.y};
}
inline Vec2 operator*(double s, Vec2 v) {
  return {s * v.x, s * v.y};
}
inline double dot(Vec2 a, Vec2 b) {
  return a.x * b.x + a.y * b.y;
}
inline double length(Vec2 v) {
  return std::sqrt(dot(v, v));
}
inline Vec2 unitAt(double radians) {
  return {std::cos(radians), std::sin(radians)};
}

inline constexpr double kPi = 3.14159265358979323846;
inline double degToRad(double deg) {
  return deg * kPi / 180.0;
}
inline double radToDeg(double rad) {
  return rad * 180.0 / kPi;
}
// Wraps an angle into (-pi, pi].
double wrapAngle(double radians);

inline constexpr double kArenaSize = 1000.0;      // walls at 0 and kArenaSize on both axes
inline constexpr Vec2 kArenaCentre{500.0, 500.0}; // centre of the ring line
inline constexpr double kLineRadius = 300.0;      // ring line: radius of its middle
inline constexpr double kLineHalfWidth = 10.0;    // ring line: 20 mm wide
inline constexpr double kChargerFrom = 850.0;     // charger pad: [850, 1000] on both axes

// How much IR the floor reflects at `p`, 0 (black) to 1 (white).
double floorReflectance(Vec2 p);
bool onCharger(Vec2 p);
// Light falling on the floor at `p`, 0..1, brightest under the lamp.
double lightAt(Vec2 p);
// Horizontal direction from `p` towards the lamp (unit vector).
Vec2 towardsLamp(Vec2 p);
// Distance from `origin` (inside the arena) along the unit vector `dir` to the first wall.
double distanceToWall(Vec2 origin, Vec2 dir);

} // namespace morvik::sim
