/*
 * Measures whether the command timeout lengthens the exchange period. A heartbeat thread keeps
 * writing speeds while the main thread switches the timeout off and on, gathering the periods of
 * both conditions into separate vectors. Robots reported as timed out are counted at the end of
 * the phases with the timeout on.
 */
#include "command-timeout-bench.h"

#include <morvik-link.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <morvik-sim/control.h>

#include "bench-stats.h"
#include "command-log-periods.h"

namespace morvik::bench {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int32_t kRobots = MORVIK_MAX_ROBOTS;
constexpr uint32_t kTimeoutMs = 500;

int timedOutRobots(const std::array<int32_t, kRobots> &list) {
  int count = 0;
  for (int32_t address : list) {
    count += commandTimedOut(address);
  }
  return count;
}

} // namespace

void runCommandTimeoutPeriods(double seconds) {
  sim::reset();
  // Sized from the whole duration although the log is cleared for each phase: 10 s gives room for
  // 3100 packets, while a phase lasts 2.5 s.
  sim::setCommandLogCapacity(static_cast<size_t>(seconds * 300) + 100);
  std::array<int32_t, kRobots> list{};
  for (int32_t i = 0; i < kRobots; ++i) {
    list[static_cast<size_t>(i)] = 3000 + i;
  }
  startCommunication(list.data(), kRobots);

  // The application: every robot's speeds rewritten every 20 ms, so each write is stamped and the
  // timeout, when on, never runs out.
  std::atomic<bool> stop{false};
  // Runs through both conditions, so the load of the writes is the same in each.
  std::thread heartbeat([&] {
    std::array<int8_t, kRobots> speeds{};
    speeds.fill(20);
    while (!stop.load()) {
      setLeftSpeedForAll(speeds.data());
      setRightSpeedForAll(speeds.data());
      std::this_thread::sleep_for(20ms);
    }
  });

  // Alternating quarters, so that a drift of the machine's load falls on both conditions alike.
  constexpr int kPhases = 4;
  const auto phase =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds / kPhases));
  std::vector<double> off, on;
  int stopped = 0;
  for (int n = 0; n < kPhases; ++n) {
    setCommandTimeout(0);
    sampleCommandPeriods(phase, off);
    setCommandTimeout(kTimeoutMs);
    sampleCommandPeriods(phase, on);
    // Asked while the timeout is still on. The sum runs over the phases, so one robot can count up
    // to four times.
    stopped += timedOutRobots(list);
  }
  // Switched off before the heartbeat ends, so that no robot times out for want of writes; the
  // join then ensures that no setter runs after stopCommunication().
  setCommandTimeout(0);
  stop.store(true);
  heartbeat.join();
  stopCommunication();

  printPeriodsSideBySide("exchange period, 100 robots, timeout off", off,
                         "exchange period, 100 robots, timeout 500 ms", on, "the timeout on", kPhases);
  std::printf("%-46s %10d (speeds rewritten every 20 ms: none expected)\n", "  robots stopped by the timeout",
              stopped);
}

} // namespace morvik::bench
