#include "own-swarm.h"

#include <morvik-link.h>
#include <morvik-view.h>
#include <morvik-wander.h>

#include <chrono>

namespace morvik::top {

namespace {

constexpr std::chrono::milliseconds kWanderStep{100}; // the behaviour looks at the sensors ten times a second
constexpr uint32_t kStopDeliveryUs = 300'000;          // a few rotations of the packet groups

} // namespace

OwnSwarm::~OwnSwarm() {
  stop();
}

bool OwnSwarm::start(const std::vector<int32_t> &addresses, bool wander) {
  addresses_ = addresses;
  // Someone watching a terminal wants a quiet machine, not a core spinning for a 4 ms beat.
  setLowCpuPacing(1);
  // A base station missing or unplugged is waited for quietly, as the header shows, instead of a
  // failed exchange reported 250 times a second.
  setAutoReconnect(1);
  startCommunication(addresses_.data(), static_cast<int32_t>(addresses_.size()));
  // This machine only: morvik-top is the one reader; morvik-view serves others.
  if (morvikViewStart("127.0.0.1", 0) != 0) {
    stopCommunication();
    return false;
  }
  port_ = morvikViewPort();
  running_ = true;
  if (wander) {
    wanderer_ = std::thread([this] { wanderLoop(); });
  }
  return true;
}

void OwnSwarm::wanderLoop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // Under the lock: once pause() has it, no step is under way and none comes until resume().
    if (!paused_) {
      morvikWanderStep(addresses_.data(), static_cast<int32_t>(addresses_.size()));
    }
    wake_.wait_for(lock, kWanderStep, [this] { return stopping_; });
  }
}

void OwnSwarm::pause() {
  if (!wanderer_.joinable()) {
    return;
  }
  {
    std::lock_guard lock(mutex_);
    paused_ = true;
  }
  stopRobots(kStopDeliveryUs);
}

void OwnSwarm::resume() {
  std::lock_guard lock(mutex_);
  paused_ = false;
}

void OwnSwarm::stop() {
  if (!running_) {
    return;
  }
  running_ = false;
  if (wanderer_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    wanderer_.join();
    // The robots it drove stop, and the stop is delivered before the radio goes quiet.
    stopRobots(kStopDeliveryUs);
  }
  morvikViewStop();
  stopCommunication();
}

} // namespace morvik::top
