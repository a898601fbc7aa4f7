#include "exchange-bench.h"

#include <morvik-link.h>

#include <chrono>
#include <cstdio>
#include <random>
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

void exchangePeriod(int32_t robots, double seconds) {
  sim::reset();
  sim::setCommandLogCapacity(static_cast<size_t>(seconds * 300) + 100);
  const auto list = addressList(robots);
  startCommunication(list.data(), robots);
  BusyCore busy;
  sim::clearCommandLog();
  const double cpuStart = processCpuSeconds();
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = processCpuSeconds() - cpuStart;
  const auto log = sim::commandLog();
  stopCommunication();

  std::vector<double> periods;
  for (size_t n = 1; n < log.size(); ++n) {
    periods.push_back(micros(log[n].time - log[n - 1].time));
  }
  char label[80];
  std::snprintf(label, sizeof label, "exchange period, %d robot%s, other core busy", robots,
                robots == 1 ? "" : "s");
  printRow(label, summarize(periods), "us");
  std::printf("%-46s %10.1f\n", "  exchanges per second", static_cast<double>(log.size()) / wall);
  // The busy core adds one core's worth; subtract it to show what the library costs.
  std::printf("%-46s %10.2f\n", "  library CPU seconds per second (busy core off)", cpu / wall - 1.0);
}

void deliveryLatency() {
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
        if (record.time >= set && record.bytes[6] == onWire) {
          toWire.push_back(micros(record.time - set));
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
  printRow("setter to command on the wire, 1 robot", summarize(toWire), "us");
  printRow("waitForUpdate until delivered, 1 robot", summarize(waits), "us");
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

void runExchangeBench(double periodSeconds) {
  std::printf("%-46s %10s %10s %10s %10s\n", "", "min", "median", "p99", "max");
  exchangePeriod(1, periodSeconds);
  exchangePeriod(100, periodSeconds);
  deliveryLatency();
  registrationTimes();
  callCosts();
}

} // namespace morvik::bench
