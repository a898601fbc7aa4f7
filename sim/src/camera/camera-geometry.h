// The simulated camera as a pinhole: which point of a horizontal plane each image point sees.
#pragma once

#include <cmath>

#include "morvik-sim.h"

namespace morvik::sim::camera {

struct Vec3 {
  double x, y, z;
};

class PinholeCamera {
public:
  explicit PinholeCamera(const MorvikSimCamera &c) : width_(c.width), height_(c.height) {
    constexpr double kDegToRad = 3.14159265358979323846 / 180.0;
    const double tilt = c.tiltDeg * kDegToRad;
    // It hangs on the -y side of the point it looks at, the more the more it is tilted.
    position_ = {c.centreXMm, c.centreYMm - c.distanceMm * std::sin(tilt), c.distanceMm * std::cos(tilt)};
    forward_ = {0.0, std::sin(tilt), -std::cos(tilt)};
    right_ = {1.0, 0.0, 0.0};
    down_ = {0.0, -std::cos(tilt), -std::sin(tilt)}; // forward x right: image rows run towards -y
    focalPx_ = (c.width / 2.0) / std::tan(c.fieldOfViewDeg * kDegToRad / 2.0);
  }

  // Where the ray through image point (u, v) (pixel centres at +0.5) meets the plane z = height;
  // false when the plane is not in front of the camera there.
  bool floorPoint(double u, double v, double height, double &x, double &y) const {
    const double a = (u - width_ / 2.0) / focalPx_;
    const double b = (v - height_ / 2.0) / focalPx_;
    const Vec3 d{forward_.x + a * right_.x + b * down_.x, forward_.y + a * right_.y + b * down_.y,
                 forward_.z + a * right_.z + b * down_.z};
    if (d.z >= -1e-9) {
      return false;
    }
    const double s = (height - position_.z) / d.z;
    x = position_.x + s * d.x;
    y = position_.y + s * d.y;
    return true;
  }

  // The image point of a point in the arena; false when it is behind the camera.
  bool imagePoint(const Vec3 &p, double &u, double &v) const {
    const Vec3 r{p.x - position_.x, p.y - position_.y, p.z - position_.z};
    const double depth = r.x * forward_.x + r.y * forward_.y + r.z * forward_.z;
    if (depth <= 1e-9) {
      return false;
    }
    u = width_ / 2.0 + focalPx_ * (r.x * right_.x + r.y * right_.y + r.z * right_.z) / depth;
    v = height_ / 2.0 + focalPx_ * (r.x * down_.x + r.y * down_.y + r.z * down_.z) / depth;
    return true;
  }

  double cameraHeight() const { return position_.z; }

private:
  int width_, height_;
  Vec3 position_{}, forward_{}, right_{}, down_{};
  double focalPx_ = 1.0;
};

} // namespace morvik::sim::camera
