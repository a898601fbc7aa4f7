/*
 * Builds the JSON Schema texts that describe the robot state, robot command and exchange messages.
 * Each builder starts from a shared helper that declares integer fields, adds whatever differs,
 * and serializes the result to a string. They keep no state between calls, so they can be called
 * in any order.
 */
#include "foxglove-channels.h"

#include <nlohmann/json.hpp>

#include "reply-columns.h"

namespace morvik::recording {

namespace {

using nlohmann::json;

// Starting from an explicit object matters for an empty list, which then gives {} rather than
// null. A repeated name simply overwrites its own entry.
json integerProperties(std::initializer_list<const char *> names) {
  json properties = json::object();
  for (const char *n : names) {
    properties[n] = {{"type", "integer"}};
  }
  return properties;
}

} // namespace

std::string robotStateSchema() {
  json properties = integerProperties({"exchange", "kind", "window_exchanges"});
  // Reply fields come from the shared column table, so a column added there appears in the schema
  // without a change here.
  for (const char *column : kReplyColumns) {
    properties[column] = {{"type", "integer"}};
  }
  // A fraction is possible here, unlike in the other fields: 1 reply in 3 exchanges gives about
  // 33.3.
  properties["link_quality"] = {{"type", "number"}, {"minimum", 0}, {"maximum", 100}};
  properties["exchange"]["description"] = "the exchange that brought the reply";
  properties["kind"]["description"] = "reply kind: which fields the reply carried";
  properties["link_quality"]["description"] =
      "share of the robot's own exchanges that brought data in the 5-second window ending here, in %";
  // No required list is given, since a message may hold reply fields or link quality.
  return json{{"title", "morvik.RobotState"},
              {"description", "A robot's reply fields as its getters return them, or its link quality"},
              {"type", "object"},
              {"properties", properties}}
      .dump();
}

std::string robotCommandSchema() {
  // These names appear again in the required list below; a new mandatory field has to be added to
  // both.
  json properties = integerProperties({"exchange", "left_speed", "right_speed", "red", "green", "blue",
                                       "small_leds", "flag_byte_0", "flag_byte_1"});
  return json{{"title", "morvik.RobotCommand"},
              {"description", "What one command packet carried to the robot"},
              {"type", "object"},
              {"properties", properties},
              {"required", {"exchange", "left_speed", "right_speed", "red", "green", "blue", "small_leds",
                            "flag_byte_0", "flag_byte_1"}}}
      .dump();
}

std::string exchangeSchema() {
  json properties = integerProperties(
      {"exchange", "group", "send_result", "receive_result", "received_bytes", "decoded_slots"});
  // The integer is a bit mask: 5 means slots 0 and 2 were stored.
  properties["decoded_slots"]["description"] = "bit k: reply slot k went into the robot table";
  return json{{"title", "morvik.Exchange"},
              {"description", "One exchange of a command packet and a reply packet with the base station"},
              {"type", "object"},
              {"properties", properties},
              {"required", {"exchange", "group", "send_result", "receive_result", "received_bytes",
                            "decoded_slots"}}}
      .dump();
}

} // namespace morvik::recording
