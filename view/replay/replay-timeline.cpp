/*
 * Loads a whole recording into memory as steps, and brings a replay state to a chosen moment of
 * it. Loading also stores copies of the state at intervals, so a jump starts from a copy near the
 * target instead of from the first step. The steps refer to poses and registrations by index,
 * since both vectors still grow while the file is read; the states, which hold a pointer to a
 * registration, are made only afterwards.
 */
#include "replay-timeline.h"

#include <algorithm>

#include "recording-reader.h"

namespace morvik::view::replay {

bool Timeline::load(const std::string &path, std::string &error, int64_t keyframeUs) {
  recording::Reader reader;
  if (!reader.open(path, error)) {
    return false;
  }
  start_ = reader.header().monoStartMicros;
  wallStart_ = reader.header().simulatedTime ? 0 : reader.header().wallStartMicros;
  registrations_.push_back(reader.header().addresses);
  recording::Event e;
  while (reader.next(e)) {
    if (e.type == recording::RecordType::Registration) {
      // Makes no step of its own: the steps that follow carry the new index, and apply() sees the
      // change there.
      registrations_.push_back(e.registered);
    }
    Step s;
    s.stamp = e.stamp;
    s.registration = static_cast<uint32_t>(registrations_.size() - 1);
    if (e.type == recording::RecordType::CommandTimeout) {
      s.kind = StepKind::CommandTimeout;
      s.timedOutAddress = e.address;
      steps_.push_back(s);
      continue;
    }
    if (e.type == recording::RecordType::TruePoses || e.type == recording::RecordType::TrackedPoses) {
      s.kind = e.type == recording::RecordType::TruePoses ? StepKind::TruePoses : StepKind::TrackedPoses;
      s.firstPose = static_cast<uint32_t>(poses_.size());
      s.poses = static_cast<uint32_t>(e.poses.size());
      poses_.insert(poses_.end(), e.poses.begin(), e.poses.end());
      steps_.push_back(s);
      continue;
    }
    if (e.type != recording::RecordType::Exchange) {
      continue;
    }
    s.group = e.group;
    s.decodedSlots = e.decodedSlots;
    s.sendResult = e.sendResult;
    s.receiveResult = e.receiveResult;
    s.command = e.command;
    s.reply = e.reply;
    steps_.push_back(s);
  }
  // A keyframe at the start and one every few seconds of recorded time.
  ReplayState state(start_, &registrations_.front());
  keyframes_.push_back({0, state});
  int64_t next = start_ + keyframeUs;
  for (size_t n = 0; n < steps_.size(); ++n) {
    if (steps_[n].stamp >= next) {
      // Saved before step n is applied, so n is the next step to run from this state.
      keyframes_.push_back({n, state});
      next = steps_[n].stamp + keyframeUs;
    }
    state.apply(steps_[n], registrations_[steps_[n].registration], poses_.data());
  }
  return true;
}

size_t Timeline::keyframeRobotRows() const {
  size_t rows = 0;
  for (const Keyframe &k : keyframes_) {
    rows += k.state.robotRows();
  }
  return rows;
}

// Returns the index of the first step not yet applied, to be passed back as fromStep with the same
// state.
size_t Timeline::advance(ReplayState &state, size_t fromStep, int64_t stamp) const {
  // The last keyframe whose next step lies at or before `stamp`.
  const auto after = std::upper_bound(keyframes_.begin(), keyframes_.end(), stamp, [&](int64_t t, const Keyframe &k) {
    return k.step < steps_.size() && t < steps_[k.step].stamp;
  });
  const Keyframe &key = *(after == keyframes_.begin() ? after : after - 1);
  // The state can go on as it is only if it is not behind the keyframe and holds no step later
  // than stamp. SIZE_MAX fails the first test, and a seek from 60 s back to 20 s fails the last
  // when steps lie between; both load the keyframe.
  const bool carryOn = fromStep <= steps_.size() && fromStep >= key.step &&
                       (fromStep == 0 || steps_[fromStep - 1].stamp <= stamp);
  size_t n = fromStep;
  if (!carryOn) {
    state = key.state;
    n = key.step;
  }
  for (; n < steps_.size() && steps_[n].stamp <= stamp; ++n) {
    state.apply(steps_[n], registrations_[steps_[n].registration], poses_.data());
  }
  return n;
}

} // namespace morvik::view::replay
