// The screen loop's wake-up: a pipe the stream's thread and the signal handlers write one byte to,
// which the loop polls beside the keyboard.
#pragma once

#include <atomic>
#include <functional>

namespace morvik::top {

class WakePipe {
public:
  WakePipe() = default;
  ~WakePipe();
  WakePipe(const WakePipe &) = delete;
  WakePipe &operator=(const WakePipe &) = delete;

  // Makes the pipe (both ends non-blocking, closed on exec); false with errno set when it fails.
  bool open();

  int readEnd() const { return fds_[0]; }
  int writeEnd() const { return fds_[1]; }

  // From any thread: at most one byte waits in the pipe until the loop has drained it.
  void notify();

  // From the loop, after poll said the pipe is readable: empties it, then takes notifications
  // again. Reading first means a notify that lands meanwhile is either read now or writes a fresh
  // byte, never swallowed.
  void drain();

  // Tests only: run between emptying the pipe and taking notifications again.
  std::function<void()> duringDrainForTest;

private:
  int fds_[2] = {-1, -1};
  std::atomic<bool> pending_{false};
};

} // namespace morvik::top
