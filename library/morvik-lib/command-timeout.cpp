/*
 * Zeroes the speeds of robots whose last speed write is older than a limit the application sets.
 * Setters leave a stamp through noteSpeedWrite(), a sweep under the command side's lock compares
 * it with the clock reading, and an expired stamp gets a mark that commandTimedOut() reports until
 * the next write replaces it.
 */
#include "command-timeout.h"

#include <morvik-link.h>

#include <atomic>

#include "recorder.h"
#include "robot-table.h"

namespace morvik {

namespace {

std::atomic<uint32_t> timeoutMs{0};

// The communication thread's last sweep while paused.
int64_t lastPausedSweep = 0;
constexpr int64_t kPausedSweepMicros = 1000;

constexpr int64_t kTimedOutBit = 1;

// The +1 keeps a write at reading 0 apart from the stamp 0, and doubling leaves bit 0 free:
// reading 4 gives 10, or 11 once marked, and writtenAt() returns 4 for both.
constexpr int64_t stampOf(int64_t now) {
  return (now + 1) * 2;
}

constexpr int64_t writtenAt(int64_t stamp) {
  return stamp / 2 - 1;
}

} // namespace

std::atomic<uint32_t> speedClearings{0};
std::function<void(int32_t)> afterTimeoutMarkForTest;

uint32_t commandTimeoutMs() {
  return timeoutMs.load(std::memory_order_relaxed);
}

void noteSpeedWrite(int32_t index, int64_t now) {
  speedStamp[index].storeInOrder(stampOf(now)); // ordered against the clearings: see writeSpeedsPastTheTimeout()
}

bool speedTimedOut(int32_t index) {
  return (speedStamp[index] & kTimedOutBit) != 0;
}

void applyCommandTimeout(int32_t first, int32_t count, int64_t now) {
  const uint32_t ms = commandTimeoutMs();
  if (ms == 0) {
    return;
  }
  // Widened before multiplying, since 5,000,000 ms is already too many microseconds for 32 bits.
  const int64_t limit = static_cast<int64_t>(ms) * 1000;
  const uint32_t registered = currNumRobots;
  for (int32_t i = first; i < first + count && i < kMaxRobots; ++i) {
    if (static_cast<uint32_t>(i) >= registered) {
      break;
    }
    const int64_t stamp = speedStamp[i];
    // Exactly at the limit a robot still drives: with 200 ms, a write at 1,000,000 expires at
    // 1,200,001.
    if (stamp == 0 || (stamp & kTimedOutBit) != 0 || now - writtenAt(stamp) <= limit) {
      continue;
    }
    // A setter whose note lands after the mark sees the clearing under way (or done) and writes
    // its speeds again; one whose note came first makes the mark fail.
    speedClearings.fetch_add(1);
    if (speedStamp[i].compareExchangeInOrder(stamp, stamp | kTimedOutBit)) {
      if (afterTimeoutMarkForTest) {
        afterTimeoutMarkForTest(i);
      }
      leftSpeed[i] = 0;
      rightSpeed[i] = 0;
      if (recorder::wanted()) {
        recorder::recordCommandTimeout(i, robotAddress[i], now);
      }
    }
    // Also reached when the exchange fails; an odd count left behind would keep setters spinning
    // in writeSpeedsPastTheTimeout().
    speedClearings.fetch_add(1);
  }
}

void applyCommandTimeoutWhilePaused(int64_t now) {
  if (commandTimeoutMs() == 0 || now - lastPausedSweep < kPausedSweepMicros) {
    return;
  }
  lastPausedSweep = now;
  SideLock lock(Side::Tx);
  applyCommandTimeout(0, kMaxRobots, now);
}

} // namespace morvik

using namespace morvik;

extern "C" {

// Stamps are kept, so a shorter limit can expire older writes at the next sweep, and 0 leaves
// robots already stopped marked.
void setCommandTimeout(uint32_t ms) {
  timeoutMs.store(ms, std::memory_order_relaxed);
}

uint32_t getCommandTimeout(void) {
  return commandTimeoutMs();
}

uint8_t commandTimedOut(int32_t robotAddr) {
  return withRobot<uint8_t>(robotAddr, Side::Tx, 0,
                            [](int32_t i) { return static_cast<uint8_t>(speedTimedOut(i) ? 1 : 0); });
}

} // extern "C"
