#include "exchange-bench.h"

#include <morvik-link.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <morvik-sim/control.h>

#include "bench-stats.h"
#include "morvik-lib/robot-table.h"

namespace morvik::bench {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

std::vector<int32_t> addressList(int32_t count) {
  std::vector<int32_t> list;
  for (int32_t n = 0; n < count; ++n) {
    list.push_back(3000 + n);
  }
  return list;
}

const char *modeName(bool lowCpu) {
  return lowCpu ? "low CPU" : "busy poll";
}

struct PeriodFigures {
  Summary period;
  double exchangesPerSecond = 0;
  double libraryCpu = 0; // CPU seconds per second of the communication thread (and the simulator)
};

// Runs `robots` robots with another core busy, switching between the two pacing modes every half
// second so that both see the same load beside them, for `seconds` in each mode. The first periods
// after a switch are left out: they began in the other mode. Index 0 busy poll, 1 low CPU.
std::array<PeriodFigures, 2> exchangePeriods(int32_t robots, double seconds) {
  constexpr auto kSlice = 500ms;
  constexpr size_t kSettlingPeriods = 2;
  const int slices = std::max(1, static_cast<int>(seconds / std::chrono::duration<double>(kSlice).count()));
  sim::reset();
  sim::setCommandLogCapacity(1000);
  const auto list = addressList(robots);
  startCommunication(list.data(), robots);
  BusyCore busy;
  std::array<std::vector<double>, 2> periods;
  std::array<double, 2> cpu{}, wall{};
  std::array<size_t, 2> exchanges{};
  for (int slice = 0; slice < 2 * slices; ++slice) {
    const int mode = slice % 2;
    setLowCpuPacing(mode);
    sim::clearCommandLog();
    const double cpuStart = processCpuSeconds();
    const double busyStart = busy.cpuSeconds();
    const double ownStart = threadCpuSeconds();
    const auto start = Clock::now();
    std::this_thread::sleep_for(kSlice);
    wall[mode] += std::chrono::duration<double>(Clock::now() - start).count();
    // What is left once the busy core and this thread are taken out is the library's own thread.
    cpu[mode] +=
        (processCpuSeconds() - cpuStart) - (busy.cpuSeconds() - busyStart) - (threadCpuSeconds() - ownStart);
    const auto log = sim::commandLog();
    exchanges[mode] += log.size();
    for (size_t n = 1 + kSettlingPeriods; n < log.size(); ++n) {
      periods[mode].push_back(micros(log[n].time - log[n - 1].time));
    }
  }
  stopCommunication();
  setLowCpuPacing(0);

  std::array<PeriodFigures, 2> figures;
  for (int mode = 0; mode < 2; ++mode) {
    PeriodFigures &f = figures[mode];
    f.period = summarize(periods[mode]);
    f.exchangesPerSecond = static_cast<double>(exchanges[mode]) / wall[mode];
    f.libraryCpu = cpu[mode] / wall[mode];
    char label[80];
    std::snprintf(label, sizeof label, "exchange period, %d robot%s, %s", robots, robots == 1 ? "" : "s",
                  modeName(mode == 1));
    printRow(label, f.period, "us");
    std::printf("%-46s %10.1f\n", "  exchanges per second", f.exchangesPerSecond);
    std::printf("%-46s %10.3f\n", "  library CPU seconds per second", f.libraryCpu);
  }
  return figures;
}

// CPU seconds per second that a thread inside waitForUpdate() spends, waiting for a robot that
// never answers while the exchanges run; waits of both modes take turns. Index 0 busy poll, 1 low CPU.
std::array<double, 2> waitCpu() {
  sim::reset();
  const int32_t robot = 3000;
  startCommunication(&robot, 1);
  sim::setRobotAbsent(robot, true);
  BusyCore busy;
  std::array<double, 2> cpu{}, wall{};
  for (int n = 0; n < 12; ++n) {
    const int mode = n % 2;
    setLowCpuPacing(mode);
    const double cpuStart = threadCpuSeconds();
    const auto start = Clock::now();
    waitForUpdate(robot, 500'000);
    wall[mode] += std::chrono::duration<double>(Clock::now() - start).count();
    cpu[mode] += threadCpuSeconds() - cpuStart;
  }
  stopCommunication();
  setLowCpuPacing(0);
  return {cpu[0] / wall[0], cpu[1] / wall[1]};
}

void pacingModes(double seconds) {
  const int32_t counts[2] = {1, 100};
  const std::array<PeriodFigures, 2> figures[2] = {exchangePeriods(counts[0], seconds),
                                                   exchangePeriods(counts[1], seconds)};
  const std::array<double, 2> waits = waitCpu();

  std::printf("\n%-46s %10s %10s      %s\n", "pacing modes, another core busy", modeName(false),
              modeName(true), "low-CPU target");
  const auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
  for (int r = 0; r < 2; ++r) {
    const PeriodFigures &busy = figures[r][0];
    const PeriodFigures &low = figures[r][1];
    const char *robots = counts[r] == 1 ? "1 robot" : "100 robots";
    char label[80], target[80];
    std::snprintf(label, sizeof label, "  exchange period median, %s", robots);
    std::printf("%-46s %10.1f %10.1f us   4000 to 4010: %s\n", label, busy.period.median, low.period.median,
                verdict(low.period.median >= 4000 && low.period.median <= 4010));
    std::snprintf(label, sizeof label, "  exchange period p99, %s", robots);
    std::snprintf(target, sizeof target, "at most %.1f", busy.period.p99 + 50);
    std::printf("%-46s %10.1f %10.1f us   %s: %s\n", label, busy.period.p99, low.period.p99, target,
                verdict(low.period.p99 <= busy.period.p99 + 50));
    std::snprintf(label, sizeof label, "  library CPU, %s", robots);
    std::printf("%-46s %10.3f %10.3f s/s  at most 0.1: %s\n", label, busy.libraryCpu, low.libraryCpu,
                verdict(low.libraryCpu <= 0.1));
  }
  std::printf("%-46s %10.3f %10.3f s/s  at most 0.05: %s\n\n", "  waitForUpdate CPU per second of waiting",
              waits[0], waits[1], verdict(waits[1] <= 0.05));
}

// The latency from a setter to its command on the wire, and of the wait for its delivery that
// follows, in one pacing mode.
void deliveryLatency(bool lowCpu) {
  setLowCpuPacing(lowCpu ? 1 : 0);
  sim::reset();
  const int32_t robot = 3000;
  startCommunication(&robot, 1);
  std::vector<double> toWire, waits;
  std::mt19937 random(1);
  std::uniform_int_distribution<int> phase(0, 4000);
  for (int n = 0; n < 300; ++n) {
    const auto value = static_cast<int8_t>(n % 100 + 1);
    // Each call at a random point of the 4 ms cycle, not in step with the previous wait's end.
    std::this_thread::sleep_for(std::chrono::microseconds(phase(random)));
    sim::clearCommandLog();
    const auto set = Clock::now();
    setLeftSpeed(robot, value);
    const uint8_t onWire = static_cast<uint8_t>(value | 0x80);
    bool seen = false;
    while (!seen && Clock::now() - set < 1s) {
      for (const auto &record : sim::commandLog()) {
        if (sim::onSteadyClock(record.time) >= set && record.bytes[6] == onWire) {
          toWire.push_back(micros(sim::onSteadyClock(record.time) - set));
          seen = true;
          break;
        }
      }
      std::this_thread::sleep_for(50us);
    }
    const auto waitStart = Clock::now();
    waitForUpdate(robot, 1'000'000);
    waits.push_back(micros(Clock::now() - waitStart));
  }
  stopCommunication();
  setLowCpuPacing(0);
  const std::string mode = std::string(", ") + modeName(lowCpu);
  printRow("setter to command on wire, 1 robot" + mode, summarize(toWire), "us");
  printRow("waitForUpdate to delivery, 1 robot" + mode, summarize(waits), "us");
}

void registrationTimes() {
  for (int32_t robots : {1, 4, 12, 100}) {
    sim::reset();
    const int32_t none = 0;
    startCommunication(&none, 0);
    const auto list = addressList(robots);
    std::vector<double> times;
    for (int n = 0; n < 3; ++n) {
      const auto start = Clock::now();
      setRobotAddresses(list.data(), robots);
      times.push_back(micros(Clock::now() - start) / 1000.0);
    }
    stopCommunication();
    char label[80];
    std::snprintf(label, sizeof label, "registration of %d robot%s", robots, robots == 1 ? "" : "s");
    printRow(label, summarize(times), "ms");
  }
}

template <class Call> double nanosPerCall(Call &&call) {
  constexpr int kCalls = 200'000;
  const auto start = Clock::now();
  for (int n = 0; n < kCalls; ++n) {
    call(n);
  }
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kCalls;
}

void callCosts() {
  // One robot: its group is always the one served, so every per-robot call takes the lock.
  sim::reset();
  const int32_t robot = 3000;
  startCommunication(&robot, 1);
  int32_t prox[8];
  const double setIn = nanosPerCall([&](int n) { setLeftSpeed(robot, static_cast<int8_t>(n)); });
  const double getIn = nanosPerCall([&](int) { getAllProximity(robot, prox); });
  stopCommunication();

  // A hundred robots: calls for a robot twelve groups away from the one served never lock.
  sim::reset();
  const auto list = addressList(100);
  startCommunication(list.data(), 100);
  auto farRobot = [&] { return list[static_cast<size_t>((4 * (currPacketId + 12)) % 100)]; };
  unsigned locked = 0;
  const double setOut = nanosPerCall([&](int n) {
    const int32_t address = farRobot();
    locked += static_cast<unsigned>(checkConcurrency(getIdFromAddress(address)));
    setLeftSpeed(address, static_cast<int8_t>(n));
  });
  const double getOut = nanosPerCall([&](int) { getAllProximity(farRobot(), prox); });
  stopCommunication();

  std::printf("%-46s %10.1f ns\n", "setLeftSpeed, robot in the served group", setIn);
  std::printf("%-46s %10.1f ns\n", "getAllProximity, robot in the served group", getIn);
  std::printf("%-46s %10.1f ns (lock decisions that locked: %u)\n", "setLeftSpeed, robot outside it", setOut,
              locked);
  std::printf("%-46s %10.1f ns\n", "getAllProximity, robot outside it", getOut);
}

} // namespace

void runExchangeBench(double periodSeconds, bool pacingOnly) {
  std::printf("%-46s %10s %10s %10s %10s\n", "", "min", "median", "p99", "max");
  pacingModes(periodSeconds);
  if (pacingOnly) {
    return;
  }
  deliveryLatency(false);
  deliveryLatency(true);
  registrationTimes();
  callCosts();
}

} // namespace morvik::bench
