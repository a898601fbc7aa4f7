#include "view-bench.h"

#include <morvik-link.h>
#include <morvik-view.h>

#include <httplib.h>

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
constexpr int kRobots = 100;
constexpr int kPages = 5;
constexpr int kRounds = 2; // view off, on, off, on: drift of the machine falls on both sides

// The periods between the OUT transfers the simulated base station saw while `phase` ran.
template <class Phase>
void collectPeriods(double seconds, std::vector<double> &periods, double &cpuSeconds, Phase &&phase) {
  sim::clearCommandLog();
  const double cpuStart = processCpuSeconds();
  phase(seconds);
  cpuSeconds += processCpuSeconds() - cpuStart;
  const auto log = sim::commandLog();
  for (size_t n = 1; n < log.size(); ++n) {
    periods.push_back(std::chrono::duration<double, std::micro>(log[n].time - log[n - 1].time).count());
  }
}

void sleepFor(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Five pages reading /events as a browser's EventSource does, for `seconds`.
void servePages(double seconds, uint64_t &bytesRead) {
  std::atomic<bool> done{false};
  std::atomic<uint64_t> bytes{0};
  std::vector<std::thread> pages;
  for (int p = 0; p < kPages; ++p) {
    pages.emplace_back([&] {
      httplib::Client c("127.0.0.1", morvikViewPort());
      c.Get("/events", [&](const char *, size_t length) {
        bytes += length;
        return !done.load();
      });
    });
  }
  sleepFor(seconds);
  done = true;
  for (auto &page : pages) {
    page.join();
  }
  bytesRead += bytes;
}

} // namespace

void runViewBench(double seconds) {
  sim::reset();
  const double phase = seconds / kRounds;
  sim::setCommandLogCapacity(static_cast<size_t>(phase * 300) + 100);
  std::vector<int32_t> list;
  for (int n = 0; n < kRobots; ++n) {
    list.push_back(3000 + n);
  }
  startCommunication(list.data(), kRobots);
  BusyCore busy;
  std::vector<double> without, with;
  uint64_t bytes = 0;
  double cpuWithout = 0, cpuWith = 0;
  for (int round = 0; round < kRounds; ++round) {
    collectPeriods(phase, without, cpuWithout, sleepFor);
    if (morvikViewStart(nullptr, 0) != 0) {
      stopCommunication();
      return;
    }
    collectPeriods(phase, with, cpuWith, [&](double s) { servePages(s, bytes); });
    morvikViewStop();
  }
  stopCommunication();

  const Summary off = summarize(without), on = summarize(with);
  printRow("exchange period, 100 robots, no view", off, "us");
  printRow("exchange period, 100 robots, view to 5 pages", on, "us");
  std::printf("%-46s %10.1f us\n", "  p99 with the view minus without", on.p99 - off.p99);
  // The pages here are threads of this process: their reading is in the figure too.
  std::printf("%-46s %10.3f\n", "  CPU seconds per second, view and its pages",
              (cpuWith - cpuWithout) / seconds);
  std::printf("%-46s %10.1f KiB/s\n", "  event stream read by each page",
              static_cast<double>(bytes) / seconds / kPages / 1024.0);
}

} // namespace morvik::bench
