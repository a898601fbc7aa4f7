// From a body velocity (ROS's cmd_vel: forward m/s, counter-clockwise rad/s) to the two wheel
// speeds the radio carries, from the robot's geometry.
#pragma once

#include <cstdint>

namespace morvik::kinematics {

// The robot: 53 mm between the wheels, 41 mm wheels with 1000 encoder steps a turn, and one unit
// of radio speed is 10 steps/s, so 127 units are about 0.164 m/s.
inline constexpr double kWheelBaseM = 0.053;
inline constexpr double kMetresPerSpeedUnit = 3.14159265358979323846 * 0.041 / 1000.0 * 10.0;

struct WheelSpeeds {
  int8_t left = 0;
  int8_t right = 0;
};

// Each wheel's speed, rounded to the nearest unit. When a wheel would have to go faster than 127
// units, both are scaled down together, so the robot keeps the curve it was asked for and only
// goes slower. A NaN or infinite input stops the robot.
WheelSpeeds wheelSpeedsFor(double linearX, double angularZ);

// The body velocity that wheel speeds give (the inverse, for the state and the tests).
void bodyVelocityFor(WheelSpeeds speeds, double &linearX, double &angularZ);

} // namespace morvik::kinematics
