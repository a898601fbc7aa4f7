#include "pacing.h"

#include <morvik-link.h>

#include "realtime.h"

#include <thread>

#if defined(__linux__)
#include <cerrno>
#include <ctime>
#endif

namespace morvik {

namespace {

std::atomic<bool> lowCpuPacingOn{false};
std::atomic<uint64_t> exchangeSleeps{0};
std::atomic<uint64_t> pauseSleeps{0};
std::atomic<uint64_t> deliverySleeps{0};

// Sleeps until steadyMicros() reads `deadline` or later (it may wake later, never earlier).
void sleepUntilMicros(int64_t deadline) {
#if defined(__linux__)
  // steadyMicros() reads the steady clock, which is CLOCK_MONOTONIC here; an absolute deadline does not
  // drift when the sleep is interrupted and resumed.
  timespec at{};
  at.tv_sec = static_cast<time_t>(deadline / 1'000'000);
  // The remainder stays below one second, as tv_nsec must: 2'500'000 us gives 2 s and 500'000'000
  // ns.
  at.tv_nsec = static_cast<long>(deadline % 1'000'000) * 1000;
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
#else
  std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::microseconds(deadline)));
#endif
}

void count(std::atomic<uint64_t> &sleeps) {
  sleeps.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

bool lowCpuPacing() {
  return lowCpuPacingOn.load(std::memory_order_relaxed);
}

int64_t pacedWaitUntilPast(int64_t limit) {
  // A real-time thread that polled would hold its core for the whole wait, whatever the mode.
  const bool realtime = commThreadRealtime();
  if (lowCpuPacing() || realtime) {
    const int64_t wake = limit - (realtime ? kRealtimeWakeMarginMicros : kWakeMarginMicros);
    if (steadyMicros() < wake) {
      count(exchangeSleeps);
      sleepUntilMicros(wake);
    }
  }
  while (true) {
    const int64_t now = steadyMicros();
    if (now > limit) {
      return now;
    }
    std::this_thread::yield();
  }
}

void pacedPauseStep() {
  if (!lowCpuPacing() && !commThreadRealtime()) {
    std::this_thread::yield();
    return;
  }
  count(pauseSleeps);
  sleepUntilMicros(steadyMicros() + kPauseStepMicros);
}

void pacedDeliveryPollStep(int64_t limit) {
  if (!lowCpuPacing()) {
    std::this_thread::yield();
    return;
  }
  count(deliverySleeps);
  const int64_t next = steadyMicros() + kDeliveryPollMicros;
  // limit + 1 is the first reading that counts as timed out: at 900 with limit 1'000, the sleep
  // ends at 1'001, not 1'100.
  sleepUntilMicros(next < limit + 1 ? next : limit + 1);
}

void sleepMicros(int64_t micros) {
  if (micros > 0) {
    sleepUntilMicros(steadyMicros() + micros);
  }
}

// Three separate loads, so counts taken during waits may not belong to one instant.
PacingSleeps pacingSleeps() {
  PacingSleeps s;
  s.exchange = exchangeSleeps.load(std::memory_order_relaxed);
  s.pause = pauseSleeps.load(std::memory_order_relaxed);
  s.delivery = deliverySleeps.load(std::memory_order_relaxed);
  return s;
}

} // namespace morvik

extern "C" void setLowCpuPacing(int on) {
  morvik::lowCpuPacingOn.store(on != 0, std::memory_order_relaxed);
}
