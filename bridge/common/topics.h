// Topic names on the wire. They follow ROS 2's mapping of its names onto DDS: "rt/" before the
// ROS name, so that a ROS 2 node sees /robot_3000/state, /robot_3000/cmd_vel and
// /morvik/base_station. A ROS name must not start with a digit, hence "robot_".
#pragma once

#include <cstdint>
#include <string>

namespace morvik::dds {

enum class RobotTopic { State, CmdVel, Command, Odom };

// "rt/robot_<address>/state" and so on; addresses are 0 or more.
std::string robotTopicName(int32_t address, RobotTopic kind);

// The robot's own frame of reference, "robot_<address>", and the arena's, in which poses are given.
std::string robotFrameId(int32_t address);
inline constexpr const char *kArenaFrameId = "arena";

inline constexpr const char *kBaseStationTopic = "rt/morvik/base_station";

} // namespace morvik::dds
