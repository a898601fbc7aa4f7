#pragma once

namespace morvik::bench {

// Prints what a per-robot call costs for the first and the hundredth of 100 registered robots, with
// a base station that takes 1 ms per round trip (so the served group changes seldom and nearly every
// call runs without a lock): the cost of the address lookup shows as the difference.
void runCallCostBench();

} // namespace morvik::bench
