// The channels a recording is shown on, one table for the MCAP export and the live Foxglove
// WebSocket: each topic, its schema's name and its JSON schema (the foxglove.* ones exactly as
// @foxglove/schemas gives them, in foxglove-schemas.h). Messages are JSON ("json" encoding) with
// "jsonschema" schemas.
#pragma once

#include <cstdint>
#include <string>

#include "foxglove-schemas.h"

namespace morvik::recording {

struct ChannelKind {
  const char *topic;  // the topic, or its pattern with <address> for a robot's own channel
  const char *schema; // the schema's name
};

inline constexpr ChannelKind kRobotStateChannel{"/robot_<address>/state", "morvik.RobotState"};
inline constexpr ChannelKind kRobotCommandChannel{"/robot_<address>/command", "morvik.RobotCommand"};
inline constexpr ChannelKind kExchangeChannel{"/exchange", "morvik.Exchange"};
// Every registered robot's pose from odometry, from the simulator's truth, from a tracker.
inline constexpr ChannelKind kPosesChannel{"/robots/poses", "foxglove.PosesInFrame"};
inline constexpr ChannelKind kTruePosesChannel{"/robots/poses/true", "foxglove.PosesInFrame"};
inline constexpr ChannelKind kTrackedPosesChannel{"/robots/poses/camera", "foxglove.PosesInFrame"};
inline constexpr ChannelKind kLogChannel{"/log", "foxglove.Log"};
inline constexpr const char *kMessageEncoding = "json";
inline constexpr const char *kSchemaEncoding = "jsonschema";
inline constexpr const char *kPosesFrame = "arena";

inline std::string robotStateTopic(int32_t address) {
  return "/robot_" + std::to_string(address) + "/state";
}
inline std::string robotCommandTopic(int32_t address) {
  return "/robot_" + std::to_string(address) + "/command";
}

// The JSON schemas of the morvik.* messages.
std::string robotStateSchema();
std::string robotCommandSchema();
std::string exchangeSchema();

} // namespace morvik::recording
