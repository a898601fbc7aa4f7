#include "wheel-speeds.h"

#include <algorithm>
#include <cmath>

namespace morvik::kinematics {

namespace {

// Well above top speed (0.16 m/s) and far below where a sum or a division by the speed unit
// could overflow.
constexpr double kScaleAboveMps = 1000.0;

} // namespace

WheelSpeeds wheelSpeedsFor(double linearX, double angularZ) {
  if (!std::isfinite(linearX) || !std::isfinite(angularZ)) {
    return {};
  }
  double forward = linearX;
  double half = angularZ * kWheelBaseM / 2.0; // each wheel's share of the turn, m/s (cannot overflow)
  // Far beyond top speed, both parts are scaled down together first, so that the sums and the
  // division below stay finite for every finite request and the curve is kept.
  const double largest = std::max(std::abs(forward), std::abs(half));
  if (largest > kScaleAboveMps) {
    forward *= kScaleAboveMps / largest;
    half *= kScaleAboveMps / largest;
  }
  double left = (forward - half) / kMetresPerSpeedUnit;
  double right = (forward + half) / kMetresPerSpeedUnit;
  const double fastest = std::max(std::abs(left), std::abs(right));
  if (fastest > 127.0) {
    left *= 127.0 / fastest;
    right *= 127.0 / fastest;
  }
  return {static_cast<int8_t>(std::lround(std::clamp(left, -127.0, 127.0))),
          static_cast<int8_t>(std::lround(std::clamp(right, -127.0, 127.0)))};
}

void bodyVelocityFor(WheelSpeeds speeds, double &linearX, double &angularZ) {
  const double left = speeds.left * kMetresPerSpeedUnit;
  const double right = speeds.right * kMetresPerSpeedUnit;
  linearX = (left + right) / 2.0;
  angularZ = (right - left) / kWheelBaseM;
}

} // namespace morvik::kinematics
