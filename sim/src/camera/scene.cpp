/*
 * Paints the arena floor and the flat shapes above it into a float image, as the pinhole camera
 * sees them. For each sample the camera gives the point its ray meets on the floor or on the
 * shape's plane, and a level function gives the grey there. paintFloor overwrites every pixel,
 * while paintShape covers or blends with what is already there, so the floor must come first and
 * higher shapes after lower ones.
 */
#include "scene.h"

#include <algorithm>
#include <cmath>

namespace morvik::sim::camera {

namespace {

// Grey levels on the 0 to 255 scale, before brightness is applied.
constexpr float kFloor = 165.0F;
constexpr float kRing = 60.0F;
constexpr float kCharger = 120.0F;
constexpr float kWall = 45.0F;
constexpr float kOutside = 95.0F;
constexpr double kWallThicknessMm = 15.0;
constexpr int kSamples = 4; // per pixel side

// The order of the tests decides overlaps: beyond the edge comes first, then the charger, which
// would cover the ring, then the ring.
float floorLevel(double x, double y) {
  const double size = MORVIK_SIM_ARENA_SIZE_MM;
  if (x < 0.0 || y < 0.0 || x > size || y > size) {
    // The wall is a strip just outside the square: x = -10 is wall, x = -20 is outside.
    const bool wall = x > -kWallThicknessMm && y > -kWallThicknessMm && x < size + kWallThicknessMm &&
                      y < size + kWallThicknessMm;
    return wall ? kWall : kOutside;
  }
  if (x >= MORVIK_SIM_CHARGER_X_MM && y >= MORVIK_SIM_CHARGER_Y_MM) {
    return kCharger;
  }
  const double r = std::hypot(x - MORVIK_SIM_ARENA_CENTRE_X_MM, y - MORVIK_SIM_ARENA_CENTRE_Y_MM);
  if (std::abs(r - MORVIK_SIM_RING_RADIUS_MM) <= MORVIK_SIM_RING_WIDTH_MM / 2.0) {
    return kRing;
  }
  return kFloor;
}

// The grey level of the shape at arena point (x, y) of its plane, or -1 outside it.
float shapeLevel(const Shape &s, double x, double y) {
  const double dx = x - s.x;
  const double dy = y - s.y;
  if (s.disc) {
    // For a disc sizeMm is the diameter, hence the quarter of its square.
    return dx * dx + dy * dy <= s.sizeMm * s.sizeMm / 4.0 ? s.level : -1.0F;
  }
  const double upX = std::cos(s.headingRad);
  const double upY = std::sin(s.headingRad);
  const double alongRight = dx * upY - dy * upX; // right of "up", seen from above
  const double alongUp = dx * upX + dy * upY;
  const double half = s.sizeMm / 2.0;
  if (std::abs(alongRight) >= half || std::abs(alongUp) >= half) {
    return -1.0F;
  }
  // Column 0 is the left edge and row 0 the edge the heading points to. With 6 cells on 60 mm, 25
  // mm left and 25 mm up gives (5 / 60) * 6 = 0.5 for both, so cell (0, 0). The clamp catches
  // rounding at the far edges.
  const int column = std::clamp(static_cast<int>((alongRight + half) / s.sizeMm * s.cells), 0, s.cells - 1);
  const int row = std::clamp(static_cast<int>((half - alongUp) / s.sizeMm * s.cells), 0, s.cells - 1);
  return s.levels[static_cast<size_t>(row * s.cells + column)];
}

} // namespace

// One sample at each pixel centre, without edge smoothing. A pixel whose ray does not run down to
// the floor gets kOutside.
void paintFloor(const PinholeCamera &camera, int width, int height, std::vector<float> &image) {
  for (int v = 0; v < height; ++v) {
    for (int u = 0; u < width; ++u) {
      double x = 0.0;
      double y = 0.0;
      const bool seen = camera.floorPoint(u + 0.5, v + 0.5, 0.0, x, y);
      image[static_cast<size_t>(v) * static_cast<size_t>(width) + static_cast<size_t>(u)] =
          seen ? floorLevel(x, y) : kOutside;
    }
  }
}

void paintShape(const PinholeCamera &camera, int width, int height, const Shape &s, std::vector<float> &image) {
  // The image box of the shape's bounding square (a disc's too), one pixel wider for the blend.
  const double reach = s.sizeMm / 2.0 * std::sqrt(2.0);
  double uMin = width, uMax = -1.0, vMin = height, vMax = -1.0;
  for (int corner = 0; corner < 4; ++corner) {
    double u = 0.0;
    double v = 0.0;
    const Vec3 p{s.x + ((corner & 1) != 0 ? reach : -reach), s.y + ((corner & 2) != 0 ? reach : -reach), s.z};
    // A corner behind the camera has no image point to bound the box with, so the whole shape is
    // left out.
    if (!camera.imagePoint(p, u, v)) {
      return;
    }
    uMin = std::min(uMin, u);
    uMax = std::max(uMax, u);
    vMin = std::min(vMin, v);
    vMax = std::max(vMax, v);
  }
  const int u0 = std::max(0, static_cast<int>(std::floor(uMin)) - 1);
  const int u1 = std::min(width - 1, static_cast<int>(std::ceil(uMax)) + 1);
  const int v0 = std::max(0, static_cast<int>(std::floor(vMin)) - 1);
  const int v1 = std::min(height - 1, static_cast<int>(std::ceil(vMax)) + 1);
  // The shape's level at every pixel corner of the box: a pixel whose four corners agree is
  // uniform and takes that level; only the pixels on an edge are supersampled.
  const auto levelAt = [&](double u, double v) {
    double x = 0.0;
    double y = 0.0;
    return camera.floorPoint(u, v, s.z, x, y) ? shapeLevel(s, x, y) : -1.0F;
  };
  // One more corner than pixels each way: 10 pixels in a row have 11 corners. Neighbouring pixels
  // share them, so each is worked out once.
  const int columns = u1 - u0 + 2;
  std::vector<float> corners(static_cast<size_t>(columns) * static_cast<size_t>(v1 - v0 + 2));
  for (int v = v0; v <= v1 + 1; ++v) {
    for (int u = u0; u <= u1 + 1; ++u) {
      corners[static_cast<size_t>(v - v0) * static_cast<size_t>(columns) + static_cast<size_t>(u - u0)] = levelAt(u, v);
    }
  }
  const auto corner = [&](int u, int v) {
    return corners[static_cast<size_t>(v - v0) * static_cast<size_t>(columns) + static_cast<size_t>(u - u0)];
  };
  for (int v = v0; v <= v1; ++v) {
    for (int u = u0; u <= u1; ++u) {
      float &pixel = image[static_cast<size_t>(v) * static_cast<size_t>(width) + static_cast<size_t>(u)];
      const float a = corner(u, v);
      // Four corners of -1 also agree: the pixel counts as outside the shape and keeps its value.
      if (a == corner(u + 1, v) && a == corner(u, v + 1) && a == corner(u + 1, v + 1)) {
        if (a >= 0.0F) {
          pixel = a;
        }
        continue;
      }
      float sum = 0.0F;
      int inside = 0;
      for (int j = 0; j < kSamples; ++j) {
        for (int i = 0; i < kSamples; ++i) {
          // Samples lie at the middles of a 4 by 4 grid, at 0.125, 0.375, 0.625 and 0.875 of the
          // pixel.
          const float level = levelAt(u + (i + 0.5) / kSamples, v + (j + 0.5) / kSamples);
          if (level >= 0.0F) {
            sum += level;
            ++inside;
          }
        }
      }
      if (inside > 0) {
        constexpr float kAll = kSamples * kSamples;
        // Samples that miss the shape count with the old pixel value: 4 of 16 hits at 225 over a
        // floor of 165 give (900 + 165 * 12) / 16 = 180.
        pixel = (sum + pixel * (kAll - static_cast<float>(inside))) / kAll;
      }
    }
  }
}

} // namespace morvik::sim::camera
