/*
 * Builds each robot's topic names on its frame id, so the two agree.
 */
#include "topics.h"

namespace morvik::dds {

std::string robotTopicName(int32_t address, RobotTopic kind) {
  // Any kind not tested here, Command included, falls through to "command".
  const char *leaf = kind == RobotTopic::State    ? "state"
                     : kind == RobotTopic::CmdVel ? "cmd_vel"
                     : kind == RobotTopic::Odom   ? "odom"
                                                  : "command";
  return "rt/" + robotFrameId(address) + "/" + leaf;
}

std::string robotFrameId(int32_t address) {
  return "robot_" + std::to_string(address);
}

} // namespace morvik::dds
