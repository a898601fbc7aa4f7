/*
 * Times per-robot calls in batches against the simulated base station. The same three calls are
 * measured for the first and the last address of a full table, then one getter for an address that
 * was not registered. The simulator is reset before and after, so its settings do not reach the
 * next benchmark.
 */
#include "call-cost-bench.h"

#include <morvik-link.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include <morvik-sim/control.h>

#include "bench-stats.h"
#include "morvik-lib/robot-table.h"

namespace morvik::bench {

namespace {

using Clock = std::chrono::steady_clock;

// Nanoseconds per call, one sample per batch of calls.
template <class Call> std::vector<double> nanosPerCall(Call &&call) {
  constexpr int kBatches = 25;
  constexpr int kCalls = 20'000;
  std::vector<double> samples;
  for (int b = 0; b < kBatches; ++b) {
    const auto start = Clock::now();
    for (int n = 0; n < kCalls; ++n) {
      call(n);
    }
    // Dividing a whole batch by its calls spreads the cost of reading the clock over 20,000 calls;
    // the price is that a single slow call is averaged away.
    samples.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kCalls);
  }
  return samples;
}

} // namespace

void runCallCostBench() {
  sim::reset();
  sim::setLatency(std::chrono::milliseconds(1));
  std::vector<int32_t> list;
  for (int32_t n = 0; n < kMaxRobots; ++n) {
    list.push_back(3000 + n);
  }
  startCommunication(list.data(), kMaxRobots);

  std::printf("%-46s %10s %10s %10s %10s\n", "per-robot calls, 100 robots, 1 ms round trip", "min", "median",
              "p99", "max");

  for (const int position : {0, kMaxRobots - 1}) {
    const int32_t address = list[static_cast<size_t>(position)];
    char label[80];
    std::snprintf(label, sizeof label, "  address lookup, robot %d of 100", position + 1);
    // Writing to a volatile keeps the compiler from discarding the results.
    volatile int32_t sink = 0;
    printRow(label, summarize(nanosPerCall([&](int) { sink = getIdFromAddress(address); })), "ns");
    std::snprintf(label, sizeof label, "  setLeftSpeed, robot %d of 100", position + 1);
    // The cast wraps, so the speed changes from call to call: n = 200 is written as -56.
    printRow(label, summarize(nanosPerCall([&](int n) { setLeftSpeed(address, static_cast<int8_t>(n)); })),
             "ns");
    std::snprintf(label, sizeof label, "  getAccX, robot %d of 100", position + 1);
    printRow(label, summarize(nanosPerCall([&](int) { sink = getAccX(address); })), "ns");
  }
  volatile int32_t sink = 0;
  // 2999 lies just below the first registered address, 3000.
  printRow("  getAccX, unregistered address", summarize(nanosPerCall([&](int) { sink = getAccX(2999); })),
           "ns");
  stopCommunication();
  sim::reset();
}

} // namespace morvik::bench
