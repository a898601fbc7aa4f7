// cmd_vel to wheel speeds: the robot's geometry, rounding, saturation that keeps the curve, and
// inputs that must stop the robot.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

#include "wheel-speeds.h"

using morvik::kinematics::bodyVelocityFor;
using morvik::kinematics::WheelSpeeds;
using morvik::kinematics::wheelSpeedsFor;

namespace {

struct Case {
  const char *what;
  double linear, angular;
  int left, right;
};

// One speed unit is 10 steps/s of 0.1288 mm: 1.288 mm/s. 53 mm between the wheels.
const Case kCases[] = {
    {"standing still", 0.0, 0.0, 0, 0},
    {"forward 0.1 m/s", 0.1, 0.0, 78, 78},
    {"backward 0.05 m/s", -0.05, 0.0, -39, -39},
    {"turning on the spot, 1 rad/s counter-clockwise", 0.0, 1.0, -21, 21},
    {"turning clockwise", 0.0, -1.0, 21, -21},
    {"a curve to the left", 0.05, 1.0, 18, 59},
    {"top speed exactly", 127 * morvik::kinematics::kMetresPerSpeedUnit, 0.0, 127, 127},
    {"too fast straight: held at top speed", 1.0, 0.0, 127, 127},
    {"too fast backward", -1.0, 0.0, -127, -127},
    // 0.3 m/s with 4 rad/s asks 151 and 315 units: both scaled by 127/315, the curve kept.
    {"too fast in a curve: both slowed together", 0.3, 4.0, 61, 127},
    {"too fast turning on the spot", 0.0, 100.0, -127, 127},
    // Finite but huge: held at top speed with the curve kept, never an overflow into a stop.
    {"huge forward: 2.4e305 m/s is more speed units than a double holds", 2.4e305, 0.0, 127, 127},
    {"the largest finite forward", std::numeric_limits<double>::max(), 0.0, 127, 127},
    {"the largest finite backward", -std::numeric_limits<double>::max(), 0.0, -127, -127},
    {"the largest finite turn", 0.0, std::numeric_limits<double>::max(), -127, 127},
    // The turn's share is 26.5 mm of each metre: (1 - 0.0265) / (1 + 0.0265) of top speed.
    {"the largest finite forward with a turn", std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(), 127, 120},
    {"not a number: stop", std::numeric_limits<double>::quiet_NaN(), 0.0, 0, 0},
    {"infinite turn: stop", 0.1, std::numeric_limits<double>::infinity(), 0, 0},
    {"infinitely fast: stop", -std::numeric_limits<double>::infinity(), 0.0, 0, 0},
};

TEST(WheelSpeeds, FromBodyVelocity) {
  for (const Case &c : kCases) {
    const WheelSpeeds speeds = wheelSpeedsFor(c.linear, c.angular);
    EXPECT_EQ(speeds.left, c.left) << c.what;
    EXPECT_EQ(speeds.right, c.right) << c.what;
  }
}

TEST(WheelSpeeds, BackToTheSameVelocityWithinOneUnit) {
  for (double linear : {-0.09, -0.03, 0.0, 0.02, 0.09}) { // none beyond top speed
    for (double angular : {-2.0, -0.5, 0.0, 0.7, 1.5}) {
      double l = 0, a = 0;
      bodyVelocityFor(wheelSpeedsFor(linear, angular), l, a);
      EXPECT_NEAR(l, linear, morvik::kinematics::kMetresPerSpeedUnit) << linear << " " << angular;
      EXPECT_NEAR(a, angular, 2 * morvik::kinematics::kMetresPerSpeedUnit / morvik::kinematics::kWheelBaseM) << linear << " " << angular;
    }
  }
}

TEST(WheelSpeeds, SaturationKeepsTheTurnRadius) {
  // radius = linear / angular; after scaling both wheels, (r + l) / (r - l) * b / 2 is the same
  const WheelSpeeds speeds = wheelSpeedsFor(0.4, 2.0);
  double l = 0, a = 0;
  bodyVelocityFor(speeds, l, a);
  EXPECT_EQ(speeds.right, 127);
  EXPECT_NEAR(l / a, 0.4 / 2.0, 0.005);
}

TEST(WheelSpeeds, HugeFiniteRequestsKeepTheCurveOfTheSameRequestScaledDown) {
  // linear/angular ratios that saturate the same way however far they are scaled up.
  for (const auto &[linear, angular] : {std::pair{0.3, 4.0}, std::pair{-0.2, 1.0}, std::pair{1.0, 38.0}}) {
    for (double factor : {1e10, 1e300, 1e305}) {
      const WheelSpeeds small = wheelSpeedsFor(linear, angular);
      const WheelSpeeds huge = wheelSpeedsFor(linear * factor, angular * factor);
      EXPECT_EQ(huge.left, small.left) << linear << " " << angular << " x" << factor;
      EXPECT_EQ(huge.right, small.right) << linear << " " << angular << " x" << factor;
    }
  }
}

} // namespace
