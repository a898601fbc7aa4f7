/*
 * Reduces a robot's sample to one state by returning at the first test that matches, so moving a
 * test changes the result.
 */
#include "robot-health.h"

namespace morvik::view {

RobotState judgeRobot(const RobotSample &robot) {
  // The emptiness test must precede the dereference; an age of exactly 1000 ms is already silent.
  if (!robot.lastReplyAgeMs || *robot.lastReplyAgeMs >= kSilentAfterMs) {
    return RobotState::Silent;
  }
  if (robot.timedOut) {
    return RobotState::Timeout;
  }
  // A robot on its charger at 10 % stops here and does not read as charging.
  if (robot.batteryPercent < kLowBatteryPercent) {
    return RobotState::Battery;
  }
  if (robot.linkQuality < kWeakLinkPercent) {
    return RobotState::Weak;
  }
  if (robot.charging) {
    return RobotState::Charging;
  }
  return RobotState::Ok;
}

const char *stateName(RobotState state) {
  switch (state) {
  case RobotState::Silent:
    return "silent";
  case RobotState::Timeout:
    return "timeout";
  case RobotState::Battery:
    return "battery";
  case RobotState::Weak:
    return "weak";
  case RobotState::Charging:
    return "charging";
  case RobotState::Ok:
    return "ok";
  }
  return "ok";
}

} // namespace morvik::view
