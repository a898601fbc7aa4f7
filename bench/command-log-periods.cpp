/*
 * Collects exchange periods from the simulator's command log and compares two sets of them by
 * their summaries.
 */
#include "command-log-periods.h"

#include <cstdio>
#include <string>
#include <thread>

#include <morvik-sim/control.h>

#include "bench-stats.h"

namespace morvik::bench {

void sampleCommandPeriods(std::chrono::steady_clock::duration length, std::vector<double> &periods) {
  sim::clearCommandLog();
  std::this_thread::sleep_for(length);
  const auto log = sim::commandLog();
  // Starts at 1 because N packets have N - 1 periods between them; an empty log or a single packet
  // adds nothing. The pause between two phases never counts as a period, since the log is cleared
  // first.
  for (size_t n = 1; n < log.size(); ++n) {
    periods.push_back(std::chrono::duration<double, std::micro>(log[n].time - log[n - 1].time).count());
  }
}

void printPeriodsSideBySide(const char *offRow, const std::vector<double> &off, const char *onRow,
                            const std::vector<double> &on, const char *change, int phases) {
  const Summary a = summarize(off), b = summarize(on);
  printRow(offRow, a, "us");
  printRow(onRow, b, "us");
  const std::string difference = std::string("  p99 with ") + change + " minus off";
  std::printf("%-46s %10.1f us (same run, %d alternating phases each)\n", difference.c_str(), b.p99 - a.p99,
              phases);
}

} // namespace morvik::bench
