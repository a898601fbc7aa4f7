// A recording loaded for replay: its exchanges in order, the registrations they saw, and the replay
// state every few seconds of recorded time, so that a jump anywhere replays a few seconds at most.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "replay-state.h"

namespace morvik::view::replay {

class Timeline {
public:
  Timeline() = default;
  // The states point at the registrations inside: a timeline stays where it was loaded.
  Timeline(const Timeline &) = delete;
  Timeline &operator=(const Timeline &) = delete;

  // Reads the whole file; false with one line in `error` (naming the file) when it is not a
  // recording. A torn or damaged file loads what its reader keeps. A keyframe every `keyframeUs`
  // of recorded time.
  bool load(const std::string &path, std::string &error, int64_t keyframeUs = 2'000'000);
  size_t keyframes() const { return keyframes_.size(); }

  int64_t startStamp() const { return start_; }
  // When the recording started, microseconds since 1970; 0 when unknown (simulated time).
  int64_t wallStartMicros() const { return wallStart_; }
  int64_t durationUs() const { return steps_.empty() ? 0 : steps_.back().stamp - start_; }
  size_t steps() const { return steps_.size(); }
  // Robot rows held by all keyframes together (bounded by the robots registered at a time).
  size_t keyframeRobotRows() const;

  // The state after every exchange up to `stamp` (recording's clock). `from`, a state at
  // `fromStep` (the next step to apply), is carried on when it lies before `stamp` and no
  // keyframe is nearer; the returned step index goes with the state.
  size_t advance(ReplayState &state, size_t fromStep, int64_t stamp) const;

private:
  struct Keyframe {
    size_t step; // the next step to apply
    ReplayState state;
  };

  int64_t start_ = 0;
  int64_t wallStart_ = 0;
  std::vector<Step> steps_;
  std::vector<std::vector<int32_t>> registrations_;
  std::vector<recording::Pose> poses_; // of the pose steps, in file order
  std::vector<Keyframe> keyframes_;
};

} // namespace morvik::view::replay
