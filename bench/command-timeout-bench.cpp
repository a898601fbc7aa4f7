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

namespace morvik::bench {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int32_t kRobots = MORVIK_MAX_ROBOTS;
constexpr uint32_t kTimeoutMs = 500;

// Periods between the command packets the base station received over `length`.
void samplePeriods(Clock::duration length, std::vector<double> &periods) {
  sim::clearCommandLog();
  std::this_thread::sleep_for(length);
  const auto log = sim::commandLog();
  for (size_t n = 1; n < log.size(); ++n) {
    periods.push_back(std::chrono::duration<double, std::micro>(log[n].time - log[n - 1].time).count());
  }
}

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
  sim::setCommandLogCapacity(static_cast<size_t>(seconds * 300) + 100);
  std::array<int32_t, kRobots> list{};
  for (int32_t i = 0; i < kRobots; ++i) {
    list[static_cast<size_t>(i)] = 3000 + i;
  }
  startCommunication(list.data(), kRobots);

  // The application: every robot's speeds rewritten every 20 ms, so each write is stamped and the
  // timeout, when on, never runs out.
  std::atomic<bool> stop{false};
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
    samplePeriods(phase, off);
    setCommandTimeout(kTimeoutMs);
    samplePeriods(phase, on);
    stopped += timedOutRobots(list);
  }
  setCommandTimeout(0);
  stop.store(true);
  heartbeat.join();
  stopCommunication();

  const Summary a = summarize(off), b = summarize(on);
  printRow("exchange period, 100 robots, timeout off", a, "us");
  printRow("exchange period, 100 robots, timeout 500 ms", b, "us");
  std::printf("%-46s %10.1f us (same run, %d alternating phases each)\n", "  p99 with the timeout on minus off",
              b.p99 - a.p99, kPhases);
  std::printf("%-46s %10d (speeds rewritten every 20 ms: none expected)\n", "  robots stopped by the timeout",
              stopped);
}

} // namespace morvik::bench
