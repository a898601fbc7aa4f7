#include "snapshot.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include "snapshot-protocol.h"

namespace morvik::top {

namespace {

using Json = nlohmann::json;
namespace field = snapshot::field;

const Json *member(const Json &object, const char *key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::optional<double> number(const Json &object, const char *key) {
  const Json *value = member(object, key);
  if (value == nullptr || !value->is_number()) {
    return std::nullopt;
  }
  const double d = value->get<double>();
  return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

// A whole number in range; a fraction is rounded (a view may send 12.0).
template <typename Int> std::optional<Int> integer(const Json &value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned()) {
      const auto u = value.get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<Int>::max())) {
        return std::nullopt;
      }
      return static_cast<Int>(u);
    }
    const auto i = value.get<int64_t>();
    if (i < std::numeric_limits<Int>::min() || i > std::numeric_limits<Int>::max()) {
      return std::nullopt;
    }
    return static_cast<Int>(i);
  }
  if (value.is_number_float()) {
    const double d = std::round(value.get<double>());
    if (!std::isfinite(d) || d < static_cast<double>(std::numeric_limits<Int>::min()) ||
        d > static_cast<double>(std::numeric_limits<Int>::max())) {
      return std::nullopt;
    }
    return static_cast<Int>(d);
  }
  return std::nullopt;
}

template <typename Int> std::optional<Int> integer(const Json &object, const char *key) {
  const Json *value = member(object, key);
  return value == nullptr ? std::nullopt : integer<Int>(*value);
}

bool flag(const Json &object, const char *key) {
  const Json *value = member(object, key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

std::string text(const Json &object, const char *key) {
  const Json *value = member(object, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

void readSpeed(const Json &robot, RobotRow &row) {
  const Json *speed = member(robot, field::kSpeed);
  if (speed == nullptr || !speed->is_array() || speed->size() != 2) {
    return;
  }
  const auto left = integer<int32_t>((*speed)[0]);
  const auto right = integer<int32_t>((*speed)[1]);
  if (left && right) {
    row.speed = std::array<int32_t, 2>{*left, *right};
  }
}

void readProximity(const Json &robot, RobotRow &row) {
  const Json *proximity = member(robot, field::kProximity);
  if (proximity == nullptr || !proximity->is_array()) {
    return;
  }
  for (const Json &reading : *proximity) {
    const auto value = integer<int32_t>(reading);
    if (!value) {
      row.proximity.clear();
      return; // one unreadable reading makes the highest one unknown
    }
    row.proximity.push_back(*value);
  }
  if (!row.proximity.empty()) {
    row.proximityMax = *std::max_element(row.proximity.begin(), row.proximity.end());
  }
}

bool readRobot(const Json &robot, size_t index, RobotRow &row, std::string &error) {
  if (!robot.is_object()) {
    error = "robot " + std::to_string(index) + " is not an object";
    return false;
  }
  const auto address = integer<int32_t>(robot, field::kAddress);
  if (!address) {
    error = "robot " + std::to_string(index) + " has no address";
    return false;
  }
  row.address = *address;
  row.stateWord = text(robot, field::kState);
  row.state = stateFromWord(row.stateWord);
  row.linkQuality = number(robot, field::kLinkQuality);
  if (const Json *age = member(robot, field::kLastReplyAgeMs)) {
    row.lastReplyKnown = age->is_null() || age->is_number();
    row.lastReplyAgeMs = integer<int64_t>(*age);
    if (row.lastReplyAgeMs && *row.lastReplyAgeMs < 0) {
      row.lastReplyAgeMs.reset(); // the getters' "never" leaking through as -1
    }
  }
  row.missedReplies = integer<int32_t>(robot, field::kMissedReplies);
  row.batteryPercent = integer<int32_t>(robot, field::kBatteryPercent);
  row.charging = flag(robot, field::kCharging);
  readSpeed(robot, row);
  readProximity(robot, row);
  row.timedOut = flag(robot, field::kTimedOut);
  if (row.lastReplyKnown && !row.lastReplyAgeMs) {
    // Never answered: the zeros the getters give for it are no readings (a battery at 0 % would
    // send someone to a charger for a robot that is merely out of range).
    row.batteryPercent.reset();
    row.proximity.clear();
    row.proximityMax.reset();
  }
  row.x = number(robot, field::kX);
  row.y = number(robot, field::kY);
  row.heading = number(robot, field::kHeading);
  return true;
}

void readReplay(const Json &json, Snapshot &out) {
  const Json *replay = member(json, field::kReplay);
  if (replay == nullptr || !replay->is_object()) {
    return;
  }
  ReplayPosition position;
  position.timeUs = integer<int64_t>(*replay, field::kReplayTimeUs).value_or(0);
  position.durationUs = integer<int64_t>(*replay, field::kReplayDurationUs).value_or(0);
  position.playing = flag(*replay, field::kReplayPlaying);
  position.speed = number(*replay, field::kReplaySpeed).value_or(1.0);
  out.replay = position;
}

} // namespace

bool parseSnapshot(std::string_view textIn, Snapshot &out, std::string &error) {
  const Json json = Json::parse(textIn.begin(), textIn.end(), nullptr, false);
  if (json.is_discarded()) {
    error = "not JSON";
    return false;
  }
  if (!json.is_object()) {
    error = "not a JSON object";
    return false;
  }
  const Json *robots = member(json, field::kRobots);
  if (robots == nullptr || !robots->is_array()) {
    error = "no \"robots\" list";
    return false;
  }
  Snapshot snapshot;
  snapshot.timeUs = integer<int64_t>(json, field::kTimeUs).value_or(0);
  snapshot.source = text(json, field::kSource);
  const std::string mode = text(json, field::kMode);
  if (!mode.empty()) {
    snapshot.mode = mode;
  }
  snapshot.baseStation = integer<int32_t>(json, field::kBaseStation);
  snapshot.exchangesPerS = number(json, field::kExchangesPerS);
  snapshot.registered = integer<int32_t>(json, field::kRegistered);
  snapshot.answering = integer<int32_t>(json, field::kAnswering);
  readReplay(json, snapshot);
  snapshot.robots.reserve(robots->size());
  for (size_t i = 0; i < robots->size(); ++i) {
    RobotRow row;
    if (!readRobot((*robots)[i], i, row, error)) {
      return false;
    }
    snapshot.robots.push_back(std::move(row));
  }
  out = std::move(snapshot);
  return true;
}

} // namespace morvik::top
