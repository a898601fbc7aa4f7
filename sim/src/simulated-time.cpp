#include "simulated-time.h"

#include <chrono>
#include <new>

namespace morvik::sim {

bool SimulatedTime::setOn(bool on) {
  std::lock_guard lock(mutex_);
  if (running_) {
    return false;
  }
  if (on && !on_.load(std::memory_order_relaxed)) {
    now_.store(0, std::memory_order_release);
  }
  on_.store(on, std::memory_order_release);
  return true;
}

void SimulatedTime::advance(int64_t micros) {
  if (micros > 0) {
    now_.fetch_add(micros, std::memory_order_acq_rel);
  }
}

void SimulatedTime::advanceTo(int64_t reading) {
  // Only the communication thread moves the clock, so a load and a store do not race.
  if (reading > now_.load(std::memory_order_relaxed)) {
    now_.store(reading, std::memory_order_release);
  }
}

void SimulatedTime::endTurn() {
  std::unique_lock lock(mutex_);
  if (inTurn_) {
    inTurn_ = false;
    ++done_;
    if (!awaited_.empty() && awaited_.front() <= done_) {
      while (!awaited_.empty() && awaited_.front() <= done_) {
        awaited_.pop_front();
      }
      turnDone_.notify_all();
    }
  }
  turnAsked_.wait(lock, [&] { return asked_ > done_ || !running_; });
  inTurn_ = running_;
}

int64_t SimulatedTime::step(uint64_t turns) {
  std::unique_lock lock(mutex_);
  if (!on_.load(std::memory_order_relaxed) || !running_) {
    return -1;
  }
  if (turns == 0) {
    return now();
  }
  const bool threadWaits = asked_ == done_;
  asked_ += turns;
  const uint64_t until = asked_;
  awaited_.push_back(until);
  if (threadWaits) {
    turnAsked_.notify_one();
  }
  turnDone_.wait(lock, [&] { return done_ >= until || !running_; });
  return done_ >= until ? now() : -1;
}

void SimulatedTime::communicationStarts() {
  std::lock_guard lock(mutex_);
  running_ = true;
  inTurn_ = false;
  asked_ = done_ = 0;
  awaited_.clear();
}

void SimulatedTime::communicationEnds() {
  std::lock_guard lock(mutex_);
  running_ = false;
  turnAsked_.notify_all();
  turnDone_.notify_all();
}

SimulatedTime &simulatedTime() {
  alignas(SimulatedTime) static unsigned char storage[sizeof(SimulatedTime)];
  static SimulatedTime *const instance = new (storage) SimulatedTime();
  return *instance;
}

int64_t clockMicros() {
  const SimulatedTime &simulated = simulatedTime();
  if (simulated.on()) {
    return simulated.now();
  }
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

} // namespace morvik::sim
