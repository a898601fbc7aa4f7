// morvik-view --replay: a recording served to the page as if the swarm were live, at the recorded
// times, X times real speed. The page controls it through POST /api/control/<command>:
//   play, pause, seek?time_us=T (from the recording's start), speed?x=X (0.01 to 1000)
#pragma once

#include <chrono>
#include <memory>
#include <mutex>

#include "replay-timeline.h"
#include "snapshot-source.h"

namespace morvik::view::replay {

class ReplaySource : public SnapshotSource {
public:
  using Clock = std::chrono::steady_clock;

  // Starts playing at the recording's start. With `loop` the replay starts over at the end;
  // without, it stops there (a seek or play goes on from there).
  ReplaySource(std::shared_ptr<const Timeline> timeline, double speed, bool loop);

  SwarmSample sample() override;
  ControlReply control(const std::string &command, const std::map<std::string, std::string> &arguments) override;

  static constexpr double kMinSpeed = 0.01, kMaxSpeed = 1000;

private:
  int64_t positionLocked(Clock::time_point now); // and the end or the loop, when reached
  void anchorLocked(int64_t positionUs, Clock::time_point now);
  std::string positionJson(int64_t positionUs) const;

  std::shared_ptr<const Timeline> timeline_;
  bool loop_;
  std::mutex mutex_;
  double speed_;
  bool playing_ = true;
  int64_t anchorUs_ = 0; // the position at anchorTime_
  Clock::time_point anchorTime_;
  ReplayState state_;
  size_t nextStep_;
};

} // namespace morvik::view::replay
