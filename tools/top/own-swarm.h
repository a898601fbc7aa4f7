// morvik-top's own robots: the communication, the live view on this machine only (a free port),
// which morvik-top then reads like any other view, and optionally the wander behaviour.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace morvik::top {

class OwnSwarm {
public:
  OwnSwarm() = default;
  ~OwnSwarm(); // stop()
  OwnSwarm(const OwnSwarm &) = delete;
  OwnSwarm &operator=(const OwnSwarm &) = delete;

  // Starts everything; false when the view could not start (its reason is on standard error),
  // with nothing left running.
  bool start(const std::vector<int32_t> &addresses, bool wander);

  // The port the view serves on.
  uint16_t port() const { return port_; }

  // The wandering robots are stopped (delivered), then the view and the communication stop.
  // Idempotent.
  void stop();

  // While morvik-top is suspended (Ctrl-Z) nothing steers: the wandering robots stop (delivered)
  // instead of driving on blind, and wander again after resume(). Nothing without --wander.
  void pause();
  void resume();

private:
  void wanderLoop();

  std::vector<int32_t> addresses_;
  uint16_t port_ = 0;
  bool running_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool paused_ = false;
  std::thread wanderer_;
};

} // namespace morvik::top
