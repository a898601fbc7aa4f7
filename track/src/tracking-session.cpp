/*
 * Feeds frames to the tracker and passes each result on to the recording, the caller's callback
 * and those waiting for a frame count. With a source, a thread loops over reading, tracking and
 * delivering until the source ends or stop() is called; without one, process() does the same on
 * the caller's thread. The stop flag, end flag and frame count share one mutex, and changed_ wakes
 * the waiters.
 */
#include "tracking-session.h"

#include "recorded-poses.h"

namespace morvik::track {

TrackingSession::TrackingSession(std::unique_ptr<FrameTracker> tracker, std::unique_ptr<FrameSource> source,
                                 MorvikTrackFrameCallback onFrame, void *user)
    : tracker_(std::move(tracker)), source_(std::move(source)), onFrame_(onFrame), user_(user) {
  // Set before the thread starts, or it could overwrite a state run() has already reported.
  tracker_->setSourceState(source_ ? MORVIK_TRACK_SOURCE_RUNNING : MORVIK_TRACK_SOURCE_CALLER);
  if (source_) {
    thread_ = std::thread([this] { run(); });
  }
}

TrackingSession::~TrackingSession() { stop(); }

// May be called again, as the destructor does after a close: a joined thread is no longer
// joinable. A read in progress finishes first.
void TrackingSession::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) {
    thread_.join();
  }
}

bool TrackingSession::pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  return !changed_.wait_for(lock, duration, [this] { return stopping_; });
}

void TrackingSession::deliver(const FrameResult &result) {
  recordPoses(result.poses, nowUs());
  if (onFrame_ != nullptr) {
    onFrame_(&result.frame, result.poses.data(), static_cast<int32_t>(result.poses.size()), user_);
  }
  {
    // Counted after the callback returns, so whoever waitFrames wakes for this frame finds it
    // already delivered.
    std::lock_guard lock(mutex_);
    ++frames_;
  }
  changed_.notify_all();
}

void TrackingSession::process(const cv::Mat &grey, int64_t timeUs) { deliver(tracker_->process(grey, timeUs)); }

void TrackingSession::run() {
  cv::Mat grey;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) {
        return;
      }
    }
    int64_t timeUs = 0;
    const ReadResult r = source_->read(grey, timeUs);
    if (r == ReadResult::Frame) {
      deliver(tracker_->process(grey, timeUs));
      continue;
    }
    if (r == ReadResult::Lost) {
      // Gone: the poses age meanwhile; try the device again a few times a second.
      tracker_->setSourceState(MORVIK_TRACK_SOURCE_LOST);
      while (!source_->reopen()) {
        if (!pause(std::chrono::milliseconds(250))) {
          return;
        }
      }
      tracker_->setSourceState(MORVIK_TRACK_SOURCE_RUNNING);
      continue;
    }
    tracker_->setSourceState(r == ReadResult::EndedEarly ? MORVIK_TRACK_SOURCE_ENDED_EARLY : MORVIK_TRACK_SOURCE_ENDED);
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    changed_.notify_all();
    return;
  }
}

int64_t TrackingSession::nowUs() const {
  return source_ && source_->live() ? source_->nowUs() : tracker_->newestFrameTimeUs();
}

int64_t TrackingSession::waitFrames(int64_t frames, int timeoutMs) {
  std::unique_lock lock(mutex_);
  // The count runs from the opening, not from this call. An end, a stop or a timeout can return
  // fewer than asked.
  const auto done = [&] { return frames_ >= frames || ended_ || stopping_; };
  if (timeoutMs < 0) {
    changed_.wait(lock, done);
  } else {
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
  }
  return frames_;
}

} // namespace morvik::track
