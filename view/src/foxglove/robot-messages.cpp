/*
 * Builds the JSON messages for a robot's state and command from its entry in a snapshot, and
 * derives the matching schemas from the recording's. Values missing from the snapshot mostly
 * become null rather than dropping their key, so a message keeps its shape. Messages and schemas
 * are written separately here: a field added to one has to be added to the other under the same
 * name.
 */
#include "robot-messages.h"

#include <cmath>

#include "foxglove-channels.h"
#include "snapshot-protocol.h"

namespace morvik::view::foxglove {

namespace {

using nlohmann::json;
namespace field = snapshot::field;

// The value at `index` of the snapshot's array `name`, or null when it has none.
json element(const json &robot, const char *name, std::size_t index) {
  const auto found = robot.find(name);
  if (found == robot.end() || !found->is_array() || index >= found->size()) {
    return nullptr;
  }
  return (*found)[index];
}

// A missing field and one that is null look the same to the caller.
json member(const json &robot, const char *name) {
  const auto found = robot.find(name);
  return found == robot.end() ? json(nullptr) : *found;
}

} // namespace

json stateMessage(const json &robot, bool odometry) {
  json message = json::object();
  // The counts are fixed, so a shorter or missing array still gives all eight keys here and all
  // four below, with null for the rest.
  for (std::size_t k = 0; k < 8; ++k) {
    message["proximity_" + std::to_string(k)] = element(robot, field::kProximity, k);
  }
  for (std::size_t k = 0; k < 4; ++k) {
    message["ground_" + std::to_string(k)] = element(robot, field::kGround, k);
  }
  message["flag_rx"] = member(robot, field::kFlagsRx);
  message["link_quality"] = member(robot, field::kLinkQuality);
  // The export's odometry is integers, as the getters return them.
  if (odometry && member(robot, field::kX).is_number() && member(robot, field::kY).is_number() &&
      member(robot, field::kHeading).is_number()) {
    // Rounds to the nearest integer, halves away from zero: 12.5 becomes 13 and -2.5 becomes -3.
    message["odom_xpos_mm"] = std::lround(robot[field::kX].get<double>());
    message["odom_ypos_mm"] = std::lround(robot[field::kY].get<double>());
    message["odom_theta_deg"] = std::lround(robot[field::kHeading].get<double>());
  }
  // Copied unchanged under the snapshot's own names, which therefore have to match the property
  // names that liveStateSchema() spells out.
  for (const char *name :
       {field::kAddress, field::kState, field::kBatteryPercent, field::kCharging, field::kLastReplyAgeMs,
        field::kMissedReplies, field::kTimedOut, field::kSleeping}) {
    message[name] = member(robot, name);
  }
  return message;
}

std::string liveStateSchema() {
  json schema = json::parse(recording::robotStateSchema());
  // A reference into schema, so what add() writes lands in the text dumped at the end.
  json &properties = schema["properties"];
  auto add = [&properties](const char *name, json types, const char *description) {
    properties[name] = {{"type", std::move(types)}, {"description", description}};
  };
  add("address", "integer", "the robot's address");
  // Set directly because add() has no place for the list of allowed words.
  properties["state"] = {{"type", "string"},
                         {"enum", {"silent", "timeout", "battery", "weak", "charging", "ok"}},
                         {"description", "the view's judgement of the robot, the first that applies"}};
  // Two strings in braces make a JSON array, so the type allows either a number or null.
  add("battery_percent", {"number", "null"}, "battery charge in %, null before any reply");
  add("charging", "boolean", "on its charger");
  add("last_reply_age_ms", {"integer", "null"}, "ms since its last reply with data, null: never");
  add("missed_replies", "integer", "its own exchanges in a row without data");
  add("timed_out", "boolean", "stopped by the command timeout");
  add("sleeping", "boolean", "asked to sleep");
  schema["description"] =
      "A robot's reply fields as its getters return them, and the live view's judgement of it";
  return schema.dump();
}

// The order in the snapshot's arrays decides the meaning: left then right wheel, and red, green,
// blue.
json commandMessage(const json &robot) {
  return {{"left_speed", element(robot, field::kSpeed, 0)},
          {"right_speed", element(robot, field::kSpeed, 1)},
          {"red", element(robot, field::kRgb, 0)},
          {"green", element(robot, field::kRgb, 1)},
          {"blue", element(robot, field::kRgb, 2)}};
}

std::string liveCommandSchema() {
  json schema = json::parse(recording::robotCommandSchema());
  // Replaces the export's list instead of extending it; a required field that commandMessage()
  // does not write would make every live message break its own schema. The export's other
  // properties stay described, as optional ones.
  schema["required"] = {"left_speed", "right_speed", "red", "green", "blue"};
  schema["description"] = "What the robot is being sent: its wheel speeds and LED levels";
  return schema.dump();
}

} // namespace morvik::view::foxglove
