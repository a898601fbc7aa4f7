// What the view would have shown of a recorded swarm at a moment of the recording: the robot table
// as the recorded exchanges left it, rebuilt exchange by exchange with the library's own reply
// decoder. Positions are the simulator's true poses where the recording has them, else the tracked
// poses (a camera) where it has those, else the robots' odometry.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "link-window.h"
#include "morvik-lib/recording-format.h"
#include "robot-sample.h"

namespace morvik::view::replay {

// One recorded exchange, or an event beside the exchanges, as much of it as the view needs.
enum class StepKind : uint8_t { Exchange, CommandTimeout, TruePoses, TrackedPoses };

struct Step {
  StepKind kind = StepKind::Exchange;
  int64_t stamp = 0;
  int32_t timedOutAddress = 0;    // CommandTimeout
  uint32_t firstPose = 0, poses = 0; // TruePoses, TrackedPoses: their range in the timeline's poses
  int32_t group = 0;
  uint8_t decodedSlots = 0;
  int32_t sendResult = 0, receiveResult = 0;
  uint32_t registration = 0; // index into Timeline::registrations: the robots registered then
  std::array<uint8_t, recording::kPacketBytes> command{}, reply{};
};

struct RobotRow {
  std::array<int32_t, 8> proximity{};
  std::array<int32_t, 4> ground{};
  uint32_t batteryAdc = 0;
  int32_t flagsRx = 0;
  int32_t odomX = 0, odomY = 0, odomTheta = 0;
  std::array<int, 3> rgb{};
  std::array<int32_t, 2> speed{};
  bool sleeping = false;
  bool timedOut = false; // stopped by the command timeout, until a packet carries a speed again
  std::optional<recording::Pose> truePose, trackedPose;
  std::optional<int64_t> lastReplyStamp;
  int32_t missedReplies = 0;
  recording::LinkCount window;
  double linkQuality = 100; // the library reads 100 until its first window has ended
};

class ReplayState {
public:
  ReplayState() = default;
  ReplayState(int64_t startStamp, const std::vector<int32_t> *registered);

  // The step; `registered` are the robots registered at it, `poses` the timeline's poses. Rows of
  // robots no longer registered are dropped, so a state holds no more robots than are registered.
  void apply(const Step &step, const std::vector<int32_t> &registered, const recording::Pose *poses);
  size_t robotRows() const { return robots_.size(); }

  // The snapshot at `stamp` (at or after the last step applied).
  SwarmSample sample(int64_t stamp) const;

private:
  int64_t start_ = 0;
  recording::LinkWindows windows_;
  const std::vector<int32_t> *registered_ = nullptr;
  std::map<int32_t, RobotRow> robots_; // by address
  std::deque<int64_t> lastSecond_;     // stamps of the exchanges of the last second
  recording::StationState station_;
  bool truePoses_ = false;             // the recording has the simulator's true poses
  bool trackedPoses_ = false;          // the recording has tracked poses
};

} // namespace morvik::view::replay
