// An open tracker: its frame tracker, its source and the thread that feeds one to the other.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "frame-source.h"
#include "frame-tracker.h"
#include "morvik-track.h"

namespace morvik::track {

class TrackingSession {
public:
  TrackingSession(std::unique_ptr<FrameTracker> tracker, std::unique_ptr<FrameSource> source,
                  MorvikTrackFrameCallback onFrame, void *user);
  ~TrackingSession(); // stops and joins the thread

  void stop();
  // A frame given by the caller (no source of its own).
  bool hasSource() const { return source_ != nullptr; }
  void process(const cv::Mat &grey, int64_t timeUs);

  const FrameTracker &tracker() const { return *tracker_; }
  int64_t nowUs() const; // the clock the ages are taken on
  int64_t waitFrames(int64_t frames, int timeoutMs);

private:
  void run();
  void deliver(const FrameResult &result);
  bool pause(std::chrono::milliseconds duration); // false when stopped meanwhile

  std::unique_ptr<FrameTracker> tracker_;
  std::unique_ptr<FrameSource> source_;
  MorvikTrackFrameCallback onFrame_;
  void *user_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  bool ended_ = false;
  int64_t frames_ = 0;
  std::thread thread_;
};

} // namespace morvik::track
