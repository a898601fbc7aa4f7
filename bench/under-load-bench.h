#pragma once

namespace morvik::bench {

// The exchange period on the quiet machine and beside stress-ng on every core: normal against
// real-time priority, busy polling against low-CPU pacing, 1 and 100 robots, `seconds` in each of
// the sixteen runs. Prints period median and p99, exchanges per second and the communication
// thread's CPU. Returns the process's exit status: 1 when the load could not be started.
int runUnderLoadBench(double seconds);

} // namespace morvik::bench
