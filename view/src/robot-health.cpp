/*
 * Maps one sample to a single state by testing conditions from worst to best, so a robot with
 * several troubles reports just the first.
 */
#include "robot-health.h"

namespace morvik::view {

RobotState judgeRobot(const RobotSample &robot) {
  // Tested before the dereference: an empty age means silent.
  if (!robot.lastReplyAgeMs || *robot.lastReplyAgeMs >= kSilentAfterMs) {
    return RobotState::Silent;
  }
  if (robot.timedOut) {
    return RobotState::Timeout;
  }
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
  return snapshot::stateWord(state).data(); // the words are literals: terminated
}

} // namespace morvik::view
