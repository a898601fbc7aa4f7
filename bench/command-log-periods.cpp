#include "command-log-periods.h"

#include <thread>

#include <morvik-sim/control.h>

namespace morvik::bench {

void sampleCommandPeriods(std::chrono::steady_clock::duration length, std::vector<double> &periods) {
  sim::clearCommandLog();
  std::this_thread::sleep_for(length);
  const auto log = sim::commandLog();
  for (size_t n = 1; n < log.size(); ++n) {
    periods.push_back(std::chrono::duration<double, std::micro>(log[n].time - log[n - 1].time).count());
  }
}

} // namespace morvik::bench
