// The snapshot: the monitoring protocol between the view (live, replay, DDS) and those who read it
// (the page, morvik-top, scripts). One object per sample, sent as JSON by GET /api/robots and as
// server-sent events by /events. Both ends take the field names and the state words from here; the
// page reads the same names (view/page).
#pragma once

#include <array>
#include <string_view>

namespace morvik::snapshot {

// The field names, in the order the view writes them.
namespace field {
inline constexpr const char *kTimeUs = "time_us";           // when the sample was taken, microseconds
inline constexpr const char *kMode = "mode";                // one of the mode words below
inline constexpr const char *kSource = "source";            // one of the source words below
inline constexpr const char *kPoseSource = "pose_source";    // where x, y, heading come from: a source word
inline constexpr const char *kArenaMm = "arena_mm";         // whole millimetres, or null when unknown
inline constexpr const char *kBaseStation = "base_station"; // getBaseStationState()'s value
inline constexpr const char *kExchangesPerS = "exchanges_per_s";
inline constexpr const char *kRegistered = "registered";
inline constexpr const char *kAnswering = "answering"; // robots whose state is not silent
inline constexpr const char *kReplay = "replay";       // present while a recording is served
inline constexpr const char *kRobots = "robots";       // one object per robot, in order

// Inside "replay".
inline constexpr const char *kReplayTimeUs = "time_us";
inline constexpr const char *kReplayDurationUs = "duration_us";
inline constexpr const char *kReplayPlaying = "playing";
inline constexpr const char *kReplaySpeed = "speed";

// Inside each robot.
inline constexpr const char *kAddress = "address";
inline constexpr const char *kState = "state"; // one of the state words below
inline constexpr const char *kX = "x";         // millimetres, or null when unknown
inline constexpr const char *kY = "y";
inline constexpr const char *kHeading = "heading"; // degrees, or null when unknown
inline constexpr const char *kRgb = "rgb";
inline constexpr const char *kBatteryPercent = "battery_percent";
inline constexpr const char *kCharging = "charging";
inline constexpr const char *kLinkQuality = "link_quality";
inline constexpr const char *kLastReplyAgeMs = "last_reply_age_ms"; // null: never answered
inline constexpr const char *kMissedReplies = "missed_replies";
inline constexpr const char *kTimedOut = "timed_out";
inline constexpr const char *kSpeed = "speed"; // [left, right]
inline constexpr const char *kProximity = "proximity";
inline constexpr const char *kGround = "ground";
inline constexpr const char *kFlagsRx = "flags_rx";
inline constexpr const char *kSleeping = "sleeping";
inline constexpr const char *kPoseAgeMs = "pose_age_ms"; // camera poses: since their frame; else null
} // namespace field

// The words of "mode" and "source".
inline constexpr const char *kModeLive = "live";
inline constexpr const char *kModeReplay = "replay";
inline constexpr const char *kModeDds = "dds";
inline constexpr const char *kSourceSimulator = "sim";
inline constexpr const char *kSourceOdometry = "odometry";
inline constexpr const char *kSourceCamera = "camera"; // tracked poses, from a camera over the arena (and pose_source)

// A robot's state as the view judges it, worst first: the order of the enumerators is the order
// of severity. Unknown is a word this end does not know (a newer view's); the view never sends it.
enum class RobotState { Silent, Timeout, Battery, Weak, Charging, Ok, Unknown };

inline constexpr std::array<RobotState, 6> kKnownStates = {RobotState::Silent,   RobotState::Timeout,
                                                           RobotState::Battery,  RobotState::Weak,
                                                           RobotState::Charging, RobotState::Ok};

// "silent", "timeout", "battery", "weak", "charging" or "ok"; "?" for Unknown.
constexpr std::string_view stateWord(RobotState state) {
  switch (state) {
  case RobotState::Silent:
    return "silent";
  case RobotState::Timeout:
    return "timeout";
  case RobotState::Battery:
    return "battery";
  case RobotState::Weak:
    return "weak";
  case RobotState::Charging:
    return "charging";
  case RobotState::Ok:
    return "ok";
  case RobotState::Unknown:
    break;
  }
  return "?";
}

// The state a word names; Unknown for any other word.
constexpr RobotState stateFromWord(std::string_view word) {
  for (RobotState state : kKnownStates) {
    if (word == stateWord(state)) {
      return state;
    }
  }
  return RobotState::Unknown;
}

} // namespace morvik::snapshot
