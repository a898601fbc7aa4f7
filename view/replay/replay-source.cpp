/*
 * Plays a recording against the steady clock. The position is worked out when asked for, from an
 * anchor (a position and the moment it held) and the speed, so nothing runs between two samples.
 * Sampling moves the replay state on to that position, while the controls only change the anchor,
 * the speed or the playing flag, and the next sample follows. Both hold the mutex for their whole
 * run, and the helpers named Locked expect it held.
 */
#include "replay-source.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace morvik::view::replay {

namespace {

bool parseNumber(const std::map<std::string, std::string> &arguments, const char *name, double &value) {
  const auto found = arguments.find(name);
  if (found == arguments.end() || found->second.empty()) {
    return false;
  }
  errno = 0;
  char *end = nullptr;
  value = std::strtod(found->second.c_str(), &end);
  return errno == 0 && *end == '\0' && std::isfinite(value);
}

} // namespace

ReplaySource::ReplaySource(std::shared_ptr<const Timeline> timeline, double speed, bool loop)
    : timeline_(std::move(timeline)), loop_(loop), speed_(speed), anchorTime_(Clock::now()),
      // No step applied yet: the first sample starts from the timeline's first keyframe.
      nextStep_(SIZE_MAX) {}

void ReplaySource::anchorLocked(int64_t positionUs, Clock::time_point now) {
  anchorUs_ = positionUs;
  anchorTime_ = now;
}

// Anchor plus elapsed time times speed: from 2 s at speed 2, 1.5 s later it is 5 s. Reaching the
// end without a loop clears playing_, so call this before reading that flag.
int64_t ReplaySource::positionLocked(Clock::time_point now) {
  const int64_t duration = timeline_->durationUs();
  if (!playing_) {
    return anchorUs_;
  }
  const double elapsedUs = std::chrono::duration<double, std::micro>(now - anchorTime_).count() * speed_;
  const double position = static_cast<double>(anchorUs_) + elapsedUs;
  if (position < static_cast<double>(duration)) {
    return static_cast<int64_t>(position);
  }
  // With 10 s of recording, position 25 s becomes 5 s. A duration of 0 must not come in here, as
  // fmod by 0 gives no number.
  if (loop_ && duration > 0) {
    // Start over, as many times as have passed.
    const auto wrapped = static_cast<int64_t>(std::fmod(position, static_cast<double>(duration)));
    anchorLocked(wrapped, now);
    return wrapped;
  }
  playing_ = false;
  anchorLocked(duration, now);
  return duration;
}

SwarmSample ReplaySource::sample() {
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t position = positionLocked(Clock::now());
  const int64_t stamp = timeline_->startStamp() + position;
  nextStep_ = timeline_->advance(state_, nextStep_, stamp);
  SwarmSample s = state_.sample(stamp);
  s.replay = ReplayPosition{position, timeline_->durationUs(), playing_, speed_};
  if (timeline_->wallStartMicros() != 0) {
    s.wallClockUs = timeline_->wallStartMicros() + position; // when this moment was recorded
  }
  return s;
}

std::string ReplaySource::positionJson(int64_t positionUs) const {
  char speed[32];
  std::snprintf(speed, sizeof speed, "%.10g", speed_);
  return "{\"time_us\":" + std::to_string(positionUs) + ",\"duration_us\":" +
         std::to_string(timeline_->durationUs()) + ",\"playing\":" + (playing_ ? "true" : "false") +
         ",\"speed\":" + speed + "}";
}

SnapshotSource::ControlReply ReplaySource::control(const std::string &command,
                                                   const std::map<std::string, std::string> &arguments) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Clock::time_point now = Clock::now();
  // Taken at the old speed and before any change; a replay that has meanwhile reached its end is
  // already stopped here.
  const int64_t position = positionLocked(now);
  if (command == "play") {
    // At the end without a loop, play starts over.
    anchorLocked(position >= timeline_->durationUs() && !loop_ ? 0 : position, now);
    playing_ = true;
  } else if (command == "pause") {
    anchorLocked(position, now);
    playing_ = false;
  } else if (command == "seek") {
    double to = 0;
    if (!parseNumber(arguments, "time_us", to)) {
      return {400, "seek needs time_us, the position in microseconds from the recording's start\n"};
    }
    const double duration = static_cast<double>(timeline_->durationUs());
    anchorLocked(static_cast<int64_t>(std::clamp(to, 0.0, duration)), now);
  } else if (command == "speed") {
    double x = 0;
    if (!parseNumber(arguments, "x", x) || x < kMinSpeed || x > kMaxSpeed) {
      return {400, "speed needs x, a factor of real time from 0.01 to 1000\n"};
    }
    // Anchoring first keeps the time already played at the old speed; otherwise 10 s played at
    // speed 1 would become 20 s at speed 2.
    anchorLocked(position, now);
    speed_ = x;
  } else {
    return {404, "replay commands: play, pause, seek?time_us=T, speed?x=X\n"};
  }
  // Each branch that gets here has just set the anchor to now, so it is the current position.
  return {200, positionJson(anchorUs_)};
}

} // namespace morvik::view::replay
