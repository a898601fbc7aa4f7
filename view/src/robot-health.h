// The one judgement of a robot's health that the page, morvik-top and scripts all read (the
// snapshot's "state"), worst first.
#pragma once

#include <cstdint>

#include "robot-sample.h"
#include "snapshot-protocol.h"

namespace morvik::view {

// Silent: no reply with data for a second or more, or never; Timeout: stopped by the command
// timeout; Battery: battery below 15 %; Weak: link quality below 80 %; Charging: on its charger.
using RobotState = snapshot::RobotState;

constexpr int64_t kSilentAfterMs = 1000;
constexpr int32_t kLowBatteryPercent = 15;
constexpr double kWeakLinkPercent = 80;

// The first that applies, in the order of RobotState; never Unknown.
RobotState judgeRobot(const RobotSample &robot);

// "silent", "timeout", "battery", "weak", "charging" or "ok".
const char *stateName(RobotState state);

} // namespace morvik::view
