#include "channels.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <numbers>

#include "foxglove-schemas.h"

namespace morvik::view::foxglove {

namespace {

using nlohmann::json;

// The robot's part of the view's snapshot, as the page and morvik-top read it.
std::string robotSchema() {
  auto typed = [](std::initializer_list<const char *> types) {
    json list = json::array();
    for (const char *t : types) {
      list.push_back(t);
    }
    return json{{"type", list}};
  };
  json properties{
      {"address", typed({"integer"})},
      {"state", {{"type", "string"}, {"enum", {"silent", "timeout", "battery", "weak", "charging", "ok"}}}},
      {"x", typed({"number", "null"})},
      {"y", typed({"number", "null"})},
      {"heading", typed({"number", "null"})},
      {"rgb", typed({"array"})},
      {"battery_percent", typed({"number", "null"})},
      {"charging", typed({"boolean"})},
      {"link_quality", typed({"number"})},
      {"last_reply_age_ms", typed({"integer", "null"})},
      {"missed_replies", typed({"integer"})},
      {"timed_out", typed({"boolean"})},
      {"speed", typed({"array"})},
      {"proximity", typed({"array"})},
      {"ground", typed({"array"})},
      {"flags_rx", typed({"array"})},
      {"sleeping", typed({"boolean"})}};
  return json{{"title", "morvik.RobotSnapshot"},
              {"description", "A robot as the live view judges and shows it"},
              {"type", "object"},
              {"properties", properties}}
      .dump();
}

json timestamp(uint64_t ns) {
  return {{"sec", ns / 1'000'000'000u}, {"nsec", ns % 1'000'000'000u}};
}

// foxglove.Log levels.
constexpr int kInfo = 2, kWarning = 3, kError = 4;

} // namespace

void ChannelTable::log(Frame &frame, int level, const std::string &text) {
  const uint32_t channel = channelFor("/log", "foxglove.Log", mcap::kFoxgloveLogSchema, frame);
  frame.messages.emplace_back(channel, std::make_shared<const std::string>(json{
                                           {"timestamp", timestamp(frame.timeNs)},
                                           {"level", level},
                                           {"message", text},
                                           {"name", "morvik-view"},
                                           {"file", ""},
                                           {"line", 0}}.dump()));
}

uint32_t ChannelTable::channelFor(const std::string &topic, const char *schemaName, const std::string &schema,
                                  Frame &frame) {
  const auto found = ids_.find(topic);
  if (found != ids_.end()) {
    return found->second;
  }
  const uint32_t id = static_cast<uint32_t>(ids_.size()) + 1;
  ids_.emplace(topic, id);
  frame.added.push_back({id, topic, schemaName, schema});
  return id;
}

std::shared_ptr<const Frame> ChannelTable::frame(const std::string &snapshotJson, uint64_t timeNs) {
  const json snapshot = json::parse(snapshotJson, nullptr, false);
  if (snapshot.is_discarded() || !snapshot.contains("robots") || !snapshot["robots"].is_array()) {
    return nullptr;
  }
  auto frame = std::make_shared<Frame>();
  frame->timeNs = timeNs;
  static const std::string robotSchemaText = robotSchema();
  json poses = json::array();
  const uint32_t posesChannel =
      channelFor("/robots/poses", "foxglove.PosesInFrame", mcap::kFoxglovePosesInFrameSchema, *frame);
  // What changed: the base station, and each robot's state word (the page's judgement).
  const int baseStation = snapshot.value("base_station", -1);
  if (baseStation != baseStation_) {
    static const char *const words[] = {"open", "not opened", "lost"};
    const std::string word =
        baseStation >= 0 && baseStation <= 2 ? words[baseStation] : std::to_string(baseStation);
    log(*frame, baseStation == 2 ? kError : kInfo, "base station " + word);
    baseStation_ = baseStation;
  }
  for (const json &robot : snapshot["robots"]) {
    const int address = robot.value("address", 0);
    const std::string state = robot.value("state", std::string());
    const auto was = states_.find(address);
    if (was == states_.end() || was->second != state) {
      const bool bad = state == "silent" || state == "timeout" || state == "battery" || state == "weak";
      log(*frame, bad ? kWarning : kInfo,
          "robot " + std::to_string(address) + " " + state +
              (was == states_.end() ? "" : " (was " + was->second + ")"));
      states_[address] = state;
    }
  }
  for (const json &robot : snapshot["robots"]) {
    const std::string topic = "/robot_" + std::to_string(robot.value("address", 0)) + "/state";
    const uint32_t channel = channelFor(topic, "morvik.RobotSnapshot", robotSchemaText, *frame);
    frame->messages.emplace_back(channel, std::make_shared<const std::string>(robot.dump()));
    if (robot["x"].is_number() && robot["y"].is_number() && robot["heading"].is_number()) {
      const double half =
          robot["heading"].get<double>() * std::numbers::pi / 360.0; // half the heading, radians
      poses.push_back(
          {{"position",
            {{"x", robot["x"].get<double>() / 1000.0}, {"y", robot["y"].get<double>() / 1000.0}, {"z", 0.0}}},
           {"orientation", {{"x", 0.0}, {"y", 0.0}, {"z", std::sin(half)}, {"w", std::cos(half)}}}});
    }
  }
  frame->messages.emplace_back(
      posesChannel,
      std::make_shared<const std::string>(
          json{{"timestamp", timestamp(timeNs)}, {"frame_id", "arena"}, {"poses", poses}}.dump()));
  return frame;
}

} // namespace morvik::view::foxglove
