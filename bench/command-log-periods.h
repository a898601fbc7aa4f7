// Exchange periods as the simulated base station saw them: the times between the command packets
// it received, and two conditions of one run side by side.
#pragma once

#include <chrono>
#include <vector>

namespace morvik::bench {

// Clears the simulator's command log, lets `length` pass, and appends the periods between the
// packets logged meanwhile to `periods` (microseconds).
void sampleCommandPeriods(std::chrono::steady_clock::duration length, std::vector<double> &periods);

// Prints the periods of two conditions measured in `phases` alternating phases of one run, a row
// each, and the difference of their 99th percentiles, as "  p99 with <change> minus off".
void printPeriodsSideBySide(const char *offRow, const std::vector<double> &off, const char *onRow,
                            const std::vector<double> &on, const char *change, int phases);

} // namespace morvik::bench
