/*
 * Builds a robot's topic name: address 3000 with CmdVel gives rt/robot_3000/cmd_vel.
 */
#include "topics.h"

namespace morvik::dds {

std::string robotTopicName(int32_t address, RobotTopic kind) {
  const char *leaf = kind == RobotTopic::State ? "state" : kind == RobotTopic::CmdVel ? "cmd_vel" : "command";
  return "rt/robot_" + std::to_string(address) + "/" + leaf;
}

} // namespace morvik::dds
