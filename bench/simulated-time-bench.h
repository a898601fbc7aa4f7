#pragma once

namespace morvik::bench {

// Simulated time against real time, for 1, 12 and 100 robots: exchanges per second of wall time,
// the ratio of simulated to wall time, and CPU per exchange, with the whole process on one core.
// Simulated time is stepped two ways: in long steps (morvikSimStep(1000)) and one exchange at a
// time (a control loop that computes between exchanges); real time runs `realSeconds` per count.
void runSimulatedTimeBench(double realSeconds);

} // namespace morvik::bench
