// The command timeout: robots whose speeds the application stopped writing are sent speed 0.
//
// Each robot's speedStamp records its last counted speed write: 0 when it was never given a speed
// since its registration (or stopRobots() stopped it), else ((clock reading + 1) << 1), with bit 0
// set once the timeout has stopped the robot. The communication thread replaces a stamp it finds
// expired by the same stamp with bit 0 set, by compare-and-exchange, so a speed write that lands in
// between keeps its robot driving.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace morvik {

// Counts the timeout's clearings of a robot's speeds: odd while one is under way. A setter that
// does not hold mutexTx (its robot is not in the packet group being served) reads it around its
// write to learn whether a clearing may have overwritten the speeds it had just stored.
extern std::atomic<uint32_t> speedClearings;

// Tests only: called by the timeout after it has marked the robot at `index` as stopped and before
// it clears its speeds.
extern std::function<void(int32_t index)> afterTimeoutMarkForTest;

// Runs `write` (the speed-write note, then the speeds) so that a clearing by the timeout cannot
// undo it: when a clearing overlapped it, it waits for the clearing to end and writes again.
template <class Write> void writeSpeedsPastTheTimeout(Write &&write) {
  for (;;) {
    // The note is stored in the same order as these loads and the timeout's mark: a mark that
    // read the old note came before it, so the second load sees that clearing begun.
    const uint32_t before = speedClearings.load();
    write();
    if ((before & 1) == 0 && speedClearings.load() == before) {
      return;
    }
    while ((speedClearings.load() & 1) != 0) {
      // a clearing is a few stores on the communication thread
    }
  }
}

// Off (0) at load.
uint32_t commandTimeoutMs();

// Records a counted speed write of the robot at `index`, at clock reading `now`. Called before the
// speeds themselves are stored, so that an expiry found meanwhile cannot undo the new speeds.
void noteSpeedWrite(int32_t index, int64_t now);

// Whether the timeout has stopped the robot at `index` (until its next speed write).
bool speedTimedOut(int32_t index);

// Stops the robots of indexes first..first+count-1 whose time ran out at clock reading `now`:
// clears their speeds and marks them. Does nothing while the timeout is off. Needs mutexTx; the
// setters that write speeds without it go through writeSpeedsPastTheTimeout().
void applyCommandTimeout(int32_t first, int32_t count, int64_t now);

// The same for every registered robot, taking mutexTx; for the pause loop, at most once per
// millisecond of clock reading however often it is called. Communication thread only.
void applyCommandTimeoutWhilePaused(int64_t now);

} // namespace morvik
