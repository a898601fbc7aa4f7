// One robot's state sample, read through the library's public getters.
#pragma once

#include <cstdint>

#include "morvik_msgs/msg/RobotState.h"

namespace morvik::dds {

// Fills everything but command_sequence and commands_received, which the bridge keeps.
void readRobotState(int32_t address, morvik_msgs_msg_dds__RobotState_ &state);

} // namespace morvik::dds
