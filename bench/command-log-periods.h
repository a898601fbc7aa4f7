// Exchange periods as the simulated base station saw them: the times between the command packets
// it received.
#pragma once

#include <chrono>
#include <vector>

namespace morvik::bench {

// Clears the simulator's command log, lets `length` pass, and appends the periods between the
// packets logged meanwhile to `periods` (microseconds).
void sampleCommandPeriods(std::chrono::steady_clock::duration length, std::vector<double> &periods);

} // namespace morvik::bench
