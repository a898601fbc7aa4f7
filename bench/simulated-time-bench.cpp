#include "simulated-time-bench.h"

#include <morvik-link.h>
#include <morvik-sim.h>

#include <sched.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "bench-stats.h"

namespace morvik::bench {

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
  double exchangesPerSecond = 0; // per second of wall time
  double ratio = 0;              // simulated (or real) seconds per wall second
  double cpuMicrosPerExchange = 0;
};

std::vector<int32_t> addressList(int count) {
  std::vector<int32_t> list;
  for (int n = 0; n < count; ++n) {
    list.push_back(3000 + n);
  }
  return list;
}

// Every robot driving, so that the arena moves and the robots meet.
void drive(const std::vector<int32_t> &robots) {
  for (size_t n = 0; n < robots.size(); ++n) {
    turnOnFrontIRs(robots[n]);
    // The two remainders differ for most robots, so they curve: robot 9 gets left 22 and right 24,
    // robot 0 gets 20 and 20. Left stays within 20..26, right within 20..24.
    setLeftSpeed(robots[n], static_cast<int8_t>(20 + n % 7));
    setRightSpeed(robots[n], static_cast<int8_t>(20 + n % 5));
  }
}

template <class Run> Figures measure(Run &&run) {
  const uint64_t exchanges0 = getExchangeCount();
  const double cpu0 = processCpuSeconds();
  const int64_t sim0 = morvikSimNowUs();
  const auto wall0 = Clock::now();
  run();
  const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
  const double cpu = processCpuSeconds() - cpu0;
  const auto exchanges = static_cast<double>(getExchangeCount() - exchanges0);
  Figures f;
  f.exchangesPerSecond = exchanges / wall;
  // Microseconds to seconds, then per wall second: 2,000,000 us passed in 0.5 s of wall time gives
  // 4.0.
  f.ratio = static_cast<double>(morvikSimNowUs() - sim0) / 1e6 / wall;
  // CPU seconds become microseconds per exchange; a run without exchanges gives 0 instead of a
  // division by zero.
  f.cpuMicrosPerExchange = exchanges > 0 ? cpu / exchanges * 1e6 : 0;
  return f;
}

// Simulated time, stepped `perStep` exchanges at a time for about `wallSeconds`.
Figures simulated(int count, uint32_t perStep, double wallSeconds) {
  const auto robots = addressList(count);
  morvikSimReset();
  morvikSimSetSimulatedTime(1);
  startCommunication(robots.data(), count);
  drive(robots);
  morvikSimStep(2500); // 10 s to spread out, outside the figures
  const Figures f = measure([&] {
    const auto until = Clock::now() + std::chrono::duration<double>(wallSeconds);
    while (Clock::now() < until) {
      // The wall clock is read once per 2000 exchanges, so its cost weighs the same for both step
      // sizes: two calls with perStep 1000, 2000 calls with perStep 1. The run can pass its
      // deadline by up to one batch.
      for (uint32_t done = 0; done < 2000; done += perStep) {
        morvikSimStep(perStep);
      }
    }
  });
  stopCommunication();
  morvikSimSetSimulatedTime(0);
  return f;
}

Figures realTime(int count, bool lowCpu, double seconds) {
  const auto robots = addressList(count);
  morvikSimReset();
  setLowCpuPacing(lowCpu ? 1 : 0);
  startCommunication(robots.data(), count);
  drive(robots);
  const Figures f = measure([&] {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
      waitForUpdate(robots[0], 100000);
    }
  });
  stopCommunication();
  setLowCpuPacing(0);
  return f;
}

void printFigures(int count, const char *mode, const Figures &f) {
  std::printf("  %3d robots  %-26s %10.0f exchanges/s  %8.1f x real time  %8.2f us CPU/exchange\n", count, mode,
              f.exchangesPerSecond, f.ratio, f.cpuMicrosPerExchange);
}

} // namespace

void runSimulatedTimeBench(double realSeconds) {
  // One core for the whole process: the communication thread and the stepping thread share it.
  // The core the scheduler runs this thread on now: likely the least busy one.
  cpu_set_t all;
  sched_getaffinity(0, sizeof all, &all);
  int core = sched_getcpu();
  if (core < 0 || !CPU_ISSET(core, &all)) {
    core = 0;
    while (core < CPU_SETSIZE && !CPU_ISSET(core, &all)) {
      ++core;
    }
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(core, &one);
  const bool pinned = sched_setaffinity(0, sizeof one, &one) == 0;

  std::printf("\nSimulated time against real time, %s (targets: 100 robots 25,000 exchanges/s, "
              "12 robots 100,000; exchanges/s count wall time, so other work on that core lowers them, "
              "the CPU per exchange does not)\n",
              pinned ? "the whole process on one core" : "not pinned to one core (affinity refused)");
  const double simulatedSeconds = realSeconds < 1.0 ? realSeconds : 1.0;
  for (int count : {1, 12, 100}) {
    printFigures(count, "simulated, steps of 1000", simulated(count, 1000, simulatedSeconds));
    printFigures(count, "simulated, steps of 1", simulated(count, 1, simulatedSeconds));
    printFigures(count, "real time, busy poll", realTime(count, false, realSeconds));
    printFigures(count, "real time, low CPU", realTime(count, true, realSeconds));
  }
  sched_setaffinity(0, sizeof all, &all);
  // The stepping thread and the communication thread on processors of their own, as a control
  // loop runs: each side spins briefly for the other instead of a wake-up through the kernel (the
  // CPU per exchange then counts both threads' spinning).
  std::printf("\nSimulated time, 100 robots, any core (target: steps of 1 at 200x real time)\n");
  printFigures(100, "simulated, steps of 1000", simulated(100, 1000, simulatedSeconds));
  printFigures(100, "simulated, steps of 1", simulated(100, 1, simulatedSeconds));
}

} // namespace morvik::bench
