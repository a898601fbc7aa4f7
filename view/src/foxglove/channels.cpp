/*
 * Turns snapshots of the view, given as JSON, into frames of Foxglove messages. The table
 * remembers channel ids, the last base station value and each robot's last state between calls, so
 * a channel is announced only in the frame that first uses it and a log line appears only on a
 * change. Within a frame the log lines come first, then each robot's state and command, then one
 * message with the poses. Nothing here locks, so calls on one table must not overlap.
 */
#include "channels.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <numbers>

#include "foxglove-channels.h"
#include "robot-messages.h"
#include "snapshot-protocol.h"

namespace morvik::view::foxglove {

namespace {

using nlohmann::json;

// Splits nanoseconds without loss: 1'500'000'000 gives sec 1 and nsec 500'000'000.
json timestamp(uint64_t ns) {
  return {{"sec", ns / 1'000'000'000u}, {"nsec", ns % 1'000'000'000u}};
}

// foxglove.Log levels.
constexpr int kInfo = 2, kWarning = 3, kError = 4;

} // namespace

void ChannelTable::log(Frame &frame, int level, const std::string &text) {
  const uint32_t channel = channelFor(recording::kLogChannel.topic, recording::kLogChannel.schema,
                                      mcap::kFoxgloveLogSchema, frame);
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
  // Ids count from 1 in order of first use, so the third topic gets 3. They stay unique only while
  // no entry is ever removed from the map.
  const uint32_t id = static_cast<uint32_t>(ids_.size()) + 1;
  ids_.emplace(topic, id);
  // Only this frame carries the announcement; a receiver that misses it cannot place later
  // messages on this id.
  frame.added.push_back({id, topic, schemaName, schema});
  return id;
}

std::shared_ptr<const Frame> ChannelTable::frame(const std::string &snapshotJson, uint64_t timeNs) {
  // With exceptions off, broken JSON comes back as a discarded value. The refusal below happens
  // before the table changes, so a bad snapshot costs no ids and hides no later state change.
  const json snapshot = json::parse(snapshotJson, nullptr, false);
  if (snapshot.is_discarded() || !snapshot.contains("robots") || !snapshot["robots"].is_array()) {
    return nullptr;
  }
  auto frame = std::make_shared<Frame>();
  frame->timeNs = timeNs;
  static const std::string stateSchema = liveStateSchema();
  static const std::string commandSchema = liveCommandSchema();
  json poses = json::array();
  // The positions go where the export puts poses of their kind: odometry, the simulator's truth, or
  // a camera's tracking.
  // pose_source says where the positions come from (a camera may track robots on the simulator);
  // snapshots without it name the positions' origin in source.
  const std::string source = snapshot.value(
      snapshot::field::kPoseSource,
      snapshot.value(snapshot::field::kSource, std::string(snapshot::kSourceOdometry)));
  // Any source other than the simulator or the camera falls through to the odometry channel.
  const recording::ChannelKind &posesKind =
      source == snapshot::kSourceSimulator ? recording::kTruePosesChannel
      : source == snapshot::kSourceCamera  ? recording::kTrackedPosesChannel
                                           : recording::kPosesChannel;
  // Asked for before the robots are walked, so the channel exists even when no robot has a
  // position. If the source changes during a run, a further channel is added beside the earlier
  // one.
  const uint32_t posesChannel =
      channelFor(posesKind.topic, posesKind.schema, mcap::kFoxglovePosesInFrameSchema, *frame);
  // What changed: the base station, and each robot's state word (the page's judgement).
  const int baseStation = snapshot.value("base_station", -1);
  // A snapshot without the field counts as -1, which has no word and is logged as the number.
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
    // A robot seen for the first time is logged too, without the "was" part; a later change reads
    // like "robot 3001 silent (was weak)".
    if (was == states_.end() || was->second != state) {
      const bool bad = state == "silent" || state == "timeout" || state == "battery" || state == "weak";
      log(*frame, bad ? kWarning : kInfo,
          "robot " + std::to_string(address) + " " + state +
              (was == states_.end() ? "" : " (was " + was->second + ")"));
      // Stored after the message is built, since that still reads the old state through the
      // iterator.
      states_[address] = state;
    }
  }
  for (const json &robot : snapshot["robots"]) {
    const int32_t address = robot.value("address", 0);
    const uint32_t state = channelFor(recording::robotStateTopic(address),
                                      recording::kRobotStateChannel.schema, stateSchema, *frame);
    const uint32_t command = channelFor(recording::robotCommandTopic(address),
                                        recording::kRobotCommandChannel.schema, commandSchema, *frame);
    frame->messages.emplace_back(state, std::make_shared<const std::string>(
                                            stateMessage(robot, source == snapshot::kSourceOdometry).dump()));
    frame->messages.emplace_back(command, std::make_shared<const std::string>(commandMessage(robot).dump()));
    // A robot whose position is null is left out of the poses, though its state and command
    // messages have already been added.
    if (robot["x"].is_number() && robot["y"].is_number() && robot["heading"].is_number()) {
      const double half =
          robot["heading"].get<double>() * std::numbers::pi / 360.0; // half the heading, radians
      // Millimetres become metres, and the heading a unit quaternion about z, which takes half the
      // angle: 250 mm gives 0.25, and 90 degrees gives a half of pi/4, so z and w are both about
      // 0.707.
      poses.push_back(
          {{"position",
            {{"x", robot["x"].get<double>() / 1000.0}, {"y", robot["y"].get<double>() / 1000.0}, {"z", 0.0}}},
           {"orientation", {{"x", 0.0}, {"y", 0.0}, {"z", std::sin(half)}, {"w", std::cos(half)}}}});
    }
  }
  // Sent even when the list is empty, so viewers drop poses that no longer hold.
  frame->messages.emplace_back(posesChannel, std::make_shared<const std::string>(json{
                                                 {"timestamp", timestamp(timeNs)},
                                                 {"frame_id", recording::kPosesFrame},
                                                 {"poses", poses}}.dump()));
  return frame;
}

} // namespace morvik::view::foxglove
