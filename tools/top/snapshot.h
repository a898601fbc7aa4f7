// One snapshot of the live view (an event of its /events stream, or GET /api/robots), as
// morvik-top shows it. A field the serving view does not send (an older view, a replay without
// it) stays empty and shows as "-".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "robot-state.h"

namespace morvik::top {

struct RobotRow {
  int32_t address = 0;
  std::string stateWord; // the view's judgement, as sent; empty when it sent none
  RobotState state = RobotState::Unknown;
  std::optional<double> linkQuality;       // percent
  std::optional<int64_t> lastReplyAgeMs;   // empty: never answered (or not sent)
  bool lastReplyKnown = false;             // the view sent last_reply_age_ms (null or a number)
  std::optional<int32_t> missedReplies;
  std::optional<int32_t> batteryPercent;
  bool charging = false;
  std::optional<std::array<int32_t, 2>> speed; // left, right
  std::optional<int32_t> proximityMax;         // highest of the proximity readings
  std::vector<int32_t> proximity;
  bool timedOut = false;
  std::optional<double> x, y, heading; // millimetres, degrees
};

struct ReplayPosition {
  int64_t timeUs = 0;
  int64_t durationUs = 0;
  bool playing = false;
  double speed = 1.0;
};

struct Snapshot {
  int64_t timeUs = 0;
  std::string source;                 // "sim", "odometry", ...
  std::string mode = "live";          // "live", "replay", "dds"
  std::optional<int32_t> baseStation; // getBaseStationState(): 0 open, 1 not opened, 2 lost
  std::optional<double> exchangesPerS;
  std::optional<int32_t> registered;
  std::optional<int32_t> answering;
  std::optional<ReplayPosition> replay;
  std::vector<RobotRow> robots;
};

// Reads one snapshot. Returns false, with the reason in `error`, for text that is not one: not
// JSON, not an object, no robot list, a robot without an address. Fields of the wrong type are
// left empty rather than refused, so that one odd field does not blank the whole screen. A robot
// that never answered has no battery or proximity readings (the snapshot's zeros are left out).
bool parseSnapshot(std::string_view text, Snapshot &out, std::string &error);

} // namespace morvik::top
