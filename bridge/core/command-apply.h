// Commands from the network, applied through the library's public setters. Each one writes the
// wheel speeds, so it also restarts the robot's command timeout.
#pragma once

#include <cstdint>

#include "geometry_msgs/msg/Twist.h"
#include "morvik_msgs/msg/RobotCommand.h"

namespace morvik::dds {

// The whole command: speeds, colours (above 100 sent as 100), small LEDs, the flag bytes (sleep
// through the library's sleep form) and the one-shot calibration requests. A calibration still
// being sent is left to finish: the flag bytes of a command never withdraw it.
void applyRobotCommand(int32_t address, const morvik_msgs_msg_dds__RobotCommand_ &command);

// cmd_vel: only the wheel speeds change.
void applyTwist(int32_t address, const geometry_msgs_msg_dds__Twist_ &twist);

} // namespace morvik::dds
