// A robot of the view's snapshot as the messages of its own channels, under the names and schemas
// the MCAP export gives them, so that one Foxglove layout serves a live run and an exported one.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace morvik::view::foxglove {

// morvik.RobotState: the export's reply fields that the snapshot has (proximity, ground, flag_rx,
// link_quality, and the odometry when the positions are odometry), and the view's judgement of the
// robot besides (state, battery_percent, charging, last_reply_age_ms, missed_replies, timed_out,
// sleeping). `odometry`: the snapshot's positions are the robot's odometry.
nlohmann::json stateMessage(const nlohmann::json &robot, bool odometry);
// The export's schema with the judgement's properties added.
std::string liveStateSchema();

// morvik.RobotCommand: what the robot is being sent, as far as the snapshot shows it (wheel speeds
// and LED levels; the export's packet number, small LEDs and flag bytes are not in a snapshot).
nlohmann::json commandMessage(const nlohmann::json &robot);
// The export's schema, requiring only the fields a live message carries.
std::string liveCommandSchema();

} // namespace morvik::view::foxglove
