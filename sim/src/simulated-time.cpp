#include "simulated-time.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

namespace morvik::sim {

namespace {

// About two exchanges of 100 robots: long enough to catch a stepper's next call in a tight loop,
// short enough that an idle process blocks almost at once.
constexpr auto kSpinLimit = std::chrono::microseconds(40);
// The most waits that block without trying a spin first.
constexpr uint32_t kMaxSpinSkip = 4096;

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

bool severalProcessors() {
#if defined(__linux__)
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) > 1;
#else
  return std::thread::hardware_concurrency() > 1;
#endif
}

} // namespace

template <class Ready> void SimulatedTime::spinFor(Ready &&ready) {
  if (!spin_.load(std::memory_order_relaxed)) {
    return;
  }
  // A spin that runs out means the other side did not run meanwhile (the processors are busy with
  // other work): then blocking at once serves better, for about twice as many waits as
  // the last time; each spin that pays halves that again.
  if (const uint32_t skip = spinSkip_.load(std::memory_order_relaxed); skip > 0) {
    spinSkip_.store(skip - 1, std::memory_order_relaxed);
    return;
  }
  const auto until = std::chrono::steady_clock::now() + kSpinLimit;
  for (;;) {
    for (int n = 0; n < 64; ++n) {
      if (ready()) {
        spinBackoff_.store(spinBackoff_.load(std::memory_order_relaxed) / 2, std::memory_order_relaxed);
        return;
      }
      cpuRelax();
    }
    if (std::chrono::steady_clock::now() > until) {
      const uint32_t backoff = std::min<uint32_t>(spinBackoff_.load(std::memory_order_relaxed) * 2 + 1, kMaxSpinSkip);
      spinBackoff_.store(backoff, std::memory_order_relaxed);
      spinSkip_.store(backoff, std::memory_order_relaxed);
      return;
    }
  }
}

bool SimulatedTime::setOn(bool on) {
  std::lock_guard lock(mutex_);
  if (running_.load(std::memory_order_relaxed)) {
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
    const uint64_t done = done_.load(std::memory_order_relaxed) + 1;
    done_.store(done, std::memory_order_release);
    if (!awaited_.empty() && awaited_.front() <= done) {
      while (!awaited_.empty() && awaited_.front() <= done) {
        awaited_.pop_front();
      }
      turnDone_.notify_all();
    }
  }
  const auto asked = [&] {
    return asked_.load(std::memory_order_acquire) > done_.load(std::memory_order_relaxed) ||
           !running_.load(std::memory_order_acquire);
  };
  if (!asked()) {
    lock.unlock();
    spinFor(asked);
    lock.lock();
  }
  turnAsked_.wait(lock, asked);
  inTurn_ = running_.load(std::memory_order_relaxed);
}

int64_t SimulatedTime::step(uint64_t turns) {
  std::unique_lock lock(mutex_);
  if (!on_.load(std::memory_order_relaxed) || !running_.load(std::memory_order_relaxed)) {
    return -1;
  }
  if (turns == 0) {
    return now();
  }
  const uint64_t before = asked_.load(std::memory_order_relaxed);
  const bool threadWaits = before == done_.load(std::memory_order_relaxed);
  const uint64_t until = before + turns;
  asked_.store(until, std::memory_order_release);
  awaited_.push_back(until);
  if (threadWaits) {
    turnAsked_.notify_one();
  }
  const auto over = [&] {
    return done_.load(std::memory_order_acquire) >= until || !running_.load(std::memory_order_acquire);
  };
  lock.unlock();
  spinFor(over);
  lock.lock();
  turnDone_.wait(lock, over);
  return done_.load(std::memory_order_relaxed) >= until ? now() : -1;
}

void SimulatedTime::communicationStarts() {
  std::lock_guard lock(mutex_);
  running_.store(true, std::memory_order_release);
  inTurn_ = false;
  asked_.store(0, std::memory_order_relaxed);
  done_.store(0, std::memory_order_relaxed);
  awaited_.clear();
  spin_.store(severalProcessors(), std::memory_order_relaxed);
  spinSkip_.store(0, std::memory_order_relaxed);
  spinBackoff_.store(0, std::memory_order_relaxed);
}

void SimulatedTime::communicationEnds() {
  std::lock_guard lock(mutex_);
  running_.store(false, std::memory_order_release);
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
