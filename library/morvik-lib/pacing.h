// How the library's waits spend their time: busy polling of the clock (the default), or, with
// low-CPU pacing on, sleeping through all but the last stretch of each wait.
#pragma once

#include <atomic>
#include <cstdint>

namespace morvik {

// How far ahead of an exchange's due time the communication thread wakes to poll the clock.
// Measured on the development machine (a 15-core virtual machine, one other core kept busy,
// 2500 sleeps of 3.8 ms per run): an absolute sleep on the monotonic clock woke 75-90 us late at
// the median (50 us of that is Linux's default timer slack), 85-110 us late at the 90th
// percentile, and 100-450 us late at the 99th percentile depending on the load beside it. 300 us
// covers the wake-ups of a normally loaded machine with room to spare, and the poll it leaves
// (about 200 us of every 4 ms) keeps the thread well below a tenth of a core.
inline constexpr int64_t kWakeMarginMicros = 300;
// Sleep of one turn of the pause loop: a resume, or the end of communication, is seen within it.
inline constexpr int64_t kPauseStepMicros = 1000;
// Interval at which a delivery wait looks at the robot's delivery state.
inline constexpr int64_t kDeliveryPollMicros = 100;

// Whether low-CPU pacing is on (setLowCpuPacing); off at load.
bool lowCpuPacing();

// Waits until the clock reads more than `limit` and returns that reading (the first one past it
// that was polled). Low-CPU pacing sleeps until kWakeMarginMicros before `limit` first.
int64_t waitUntilPast(int64_t limit);

// One turn of the pause loop: a yield, or with low-CPU pacing a sleep of kPauseStepMicros.
void pauseStep();

// One turn of a delivery wait that times out at the first reading past `limit`: a yield, or with
// low-CPU pacing a sleep of kDeliveryPollMicros that ends no later than just past `limit`.
void deliveryPollStep(int64_t limit);

// Sleeps taken by each kind of wait since load; they move only with low-CPU pacing on.
struct PacingSleeps {
  uint64_t exchange = 0; // the communication thread's wait before an exchange
  uint64_t pause = 0;    // the pause loop
  uint64_t delivery = 0; // delivery waits
};
PacingSleeps pacingSleeps();

} // namespace morvik
