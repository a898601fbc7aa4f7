#include "wheel-speeds.h"

#include <algorithm>
#include <cmath>

namespace morvik::kinematics {

WheelSpeeds wheelSpeedsFor(double linearX, double angularZ) {
  if (!std::isfinite(linearX) || !std::isfinite(angularZ)) {
    return {};
  }
  const double half = angularZ * kWheelBaseM / 2.0;
  double left = (linearX - half) / kMetresPerSpeedUnit;
  double right = (linearX + half) / kMetresPerSpeedUnit;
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
