#pragma once

namespace morvik::bench {

// The exchange period of 100 robots with the command timeout off and on (500 ms), alternating in
// one run, each condition for `seconds` in all, while an application thread rewrites every
// robot's speeds every 20 ms as a heartbeat; the p99 difference, and how many robots the timeout
// stopped (none should be).
void runCommandTimeoutPeriods(double seconds);

} // namespace morvik::bench
