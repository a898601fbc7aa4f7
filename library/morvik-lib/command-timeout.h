// The command timeout: robots whose speeds the application stopped writing are sent speed 0.
//
// Each robot's speedStamp records its last counted speed write: 0 when it was never given a speed
// since its registration (or stopRobots() stopped it), else ((clock reading + 1) << 1), with bit 0
// set once the timeout has stopped the robot. The communication thread replaces a stamp it finds
// expired by the same stamp with bit 0 set, by compare-and-exchange, so a speed write that lands in
// between keeps its robot driving.
#pragma once

#include <cstdint>

namespace morvik {

// Off (0) at load.
uint32_t commandTimeoutMs();

// Records a counted speed write of the robot at `index`, at clock reading `now`. Called before the
// speeds themselves are stored, so that an expiry found meanwhile cannot undo the new speeds.
void noteSpeedWrite(int32_t index, int64_t now);

// Whether the timeout has stopped the robot at `index` (until its next speed write).
bool speedTimedOut(int32_t index);

// Stops the robots of indexes first..first+count-1 whose time ran out at clock reading `now`:
// clears their speeds and marks them. Does nothing while the timeout is off. Needs mutexTx.
void applyCommandTimeout(int32_t first, int32_t count, int64_t now);

// The same for every registered robot, taking mutexTx; for the pause loop, at most once per
// millisecond of clock reading however often it is called. Communication thread only.
void applyCommandTimeoutWhilePaused(int64_t now);

} // namespace morvik
