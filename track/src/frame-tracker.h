// From frames to the table of poses: detection, duplicate markers, the arena plane, each robot's
// track, and the counters. process() is called from one thread; the reads from any.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include <opencv2/core.hpp>

#include "config.h"
#include "marker-detector.h"
#include "morvik-track.h"
#include "robot-track.h"

namespace morvik::track {

struct FrameResult {
  MorvikTrackFrame frame;
  std::vector<MorvikTrackPose> poses;
};

class FrameTracker {
public:
  explicit FrameTracker(Config config);

  FrameResult process(const cv::Mat &grey, int64_t timeUs);

  // 0 seen, 1 never seen, -1 not in the table; the age is taken against nowUs.
  int pose(int32_t address, int64_t nowUs, MorvikTrackPose &out, int64_t &ageUs) const;
  MorvikTrackStats stats() const;
  std::vector<int32_t> addresses() const;
  const MarkerDetector &detector() const { return detector_; }
  const Config &config() const { return config_; }
  int64_t newestFrameTimeUs() const;

  void setSourceState(int state);

private:
  const Config config_;
  const MarkerDetector detector_;
  std::map<int, size_t> robotByMarker_;
  std::map<int, const CornerMarker *> cornerByMarker_;

  mutable std::mutex mutex_;
  std::vector<RobotTrack> tracks_;
  MorvikTrackStats stats_{};
  std::deque<int64_t> recentFrames_; // times of the last second's frames
};

} // namespace morvik::track
