// The waits on the wall clock: busy polling of the monotonic clock (the default), or, with low-CPU
// pacing on, sleeping through all but the last stretch of each wait. The hardware clock is made of
// these alone; the simulator's clock uses them while time is not simulated.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace morvik {

// How far ahead of an exchange's due time the communication thread wakes to poll the clock.
// Measured on the development machine (a 15-core virtual machine shared with other work, one more
// core kept busy, runs of 2500-4000 absolute sleeps of 2.7-3.8 ms on the monotonic clock): a sleep
// woke 70-90 us late at the median (50 us of it is Linux's default timer slack) and 85-110 us late
// at the 90th percentile; at the 99th percentile 100-450 us with moderate load beside it, and
// milliseconds when the machine was overloaded, when busy polling loses its core too. 300 us covers
// the moderately loaded case; each 100 us more of polling costs about 0.025 CPU seconds per second.
inline constexpr int64_t kWakeMarginMicros = 300;
// The same margin while the communication thread runs at a real-time priority, in either pacing
// mode: its sleeps end without timer slack and it takes its core from normal threads at once.
// Measured on the development machine (SCHED_FIFO 10, 2500 absolute sleeps of 3.7 ms): 17 us late
// at the median, 28 us at the 99th percentile, 38 us at most beside stress-ng on every core;
// 37, 67 and 414 us with the cores mostly idle (a core woken from idle is slower). Every
// microsecond it polls is taken from the normal threads of its core: 100 us is 0.025 CPU s/s.
inline constexpr int64_t kRealtimeWakeMarginMicros = 100;
// Sleep of one turn of the pause loop: a resume, or the end of communication, is seen within it.
inline constexpr int64_t kPauseStepMicros = 1000;
// Interval at which a delivery wait looks at the robot's delivery state. One sleep and wake-up
// costs 7-12 us of CPU on the development machine, so looking every 100 us alone cost 0.045-0.07
// CPU seconds per second; every 200 us (about 250 us with the timer slack) costs 0.035-0.045 and
// finds a delivery, which comes about every 4 ms at best, a tenth of a millisecond later on average.
inline constexpr int64_t kDeliveryPollMicros = 200;

// Microseconds of the monotonic clock (steady_clock), from its own origin.
inline int64_t steadyMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Whether low-CPU pacing is on (setLowCpuPacing); off at load.
bool lowCpuPacing();

// Waits until the monotonic clock reads more than `limit` and returns that reading (the first one
// past it that was polled). Low-CPU pacing sleeps until kWakeMarginMicros before `limit` first;
// a real-time communication thread sleeps until kRealtimeWakeMarginMicros before it in both modes.
int64_t pacedWaitUntilPast(int64_t limit);

// One turn of the pause loop: a yield, or with low-CPU pacing or a real-time communication thread
// a sleep of kPauseStepMicros.
void pacedPauseStep();

// One turn of a delivery wait that times out at the first reading past `limit`: a yield, or with
// low-CPU pacing a sleep of kDeliveryPollMicros that ends no later than just past `limit`.
void pacedDeliveryPollStep(int64_t limit);

// Sleeps `micros` (a wait that may take long, so it never polls).
void sleepMicros(int64_t micros);

// Sleeps taken by each kind of wait since load; they move only with low-CPU pacing on.
struct PacingSleeps {
  uint64_t exchange = 0; // the communication thread's wait before an exchange
  uint64_t pause = 0;    // the pause loop
  uint64_t delivery = 0; // delivery waits
};
PacingSleeps pacingSleeps();

} // namespace morvik
