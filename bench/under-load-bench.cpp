#include "under-load-bench.h"

#include <morvik-link.h>

#include <dirent.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <morvik-sim/control.h>

#include "bench-stats.h"
#include "cpu-load.h"
#include "morvik-lib/realtime.h"

namespace morvik::bench {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int32_t kPriority = 10;
constexpr double kTargetPeriodUs = 4000;
constexpr double kTargetP99MarginUs = 200;
constexpr double kTargetExchangesPerSecond = 245; // 250 less the microsecond past each 4 ms

struct Mode {
  bool realtime;
  bool lowCpu;
  const char *name;
};
constexpr std::array<Mode, 4> kModes = {{{false, false, "normal, busy polling"},
                                         {false, true, "normal, low-CPU pacing"},
                                         {true, false, "real-time, busy polling"},
                                         {true, true, "real-time, low-CPU pacing"}}};

struct Figures {
  std::vector<double> periods;
  double wall = 0, cpu = 0;
  size_t exchanges = 0;
};

// Seconds the communication thread has run on a CPU, from the kernel's schedstat of the thread
// named kCommThreadName; -1 when it is not found.
double commThreadCpuSeconds() {
  DIR *dir = opendir("/proc/self/task");
  if (dir == nullptr) {
    return -1;
  }
  double seconds = -1;
  while (const dirent *entry = readdir(dir)) {
    const std::string task = std::string("/proc/self/task/") + entry->d_name;
    std::string name;
    std::ifstream(task + "/comm") >> name;
    if (name == kCommThreadName) {
      double nanos = 0;
      std::ifstream(task + "/schedstat") >> nanos;
      seconds = nanos / 1e9;
      break;
    }
  }
  closedir(dir);
  return seconds;
}

// `robots` robots for `seconds` in each mode; the modes take turns every half second, so that
// each sees the same load. The first periods of a turn began in the mode before and are left out.
std::array<Figures, 4> measure(int32_t robots, double seconds) {
  constexpr auto kSlice = 500ms;
  constexpr size_t kSettlingPeriods = 2;
  const int slices = std::max(1, static_cast<int>(seconds / std::chrono::duration<double>(kSlice).count()));
  sim::reset();
  sim::setCommandLogCapacity(1000);
  std::vector<int32_t> list;
  for (int32_t n = 0; n < robots; ++n) {
    list.push_back(3000 + n);
  }
  startCommunication(list.data(), robots);
  std::array<Figures, 4> figures;
  for (int slice = 0; slice < slices * static_cast<int>(kModes.size()); ++slice) {
    const size_t m = static_cast<size_t>(slice) % kModes.size();
    setLowCpuPacing(kModes[m].lowCpu ? 1 : 0);
    setRealtimePriority(kModes[m].realtime ? kPriority : 0);
    sim::clearCommandLog();
    const double cpuStart = commThreadCpuSeconds();
    const auto start = Clock::now();
    std::this_thread::sleep_for(kSlice);
    figures[m].wall += std::chrono::duration<double>(Clock::now() - start).count();
    figures[m].cpu += commThreadCpuSeconds() - cpuStart;
    const auto log = sim::commandLog();
    figures[m].exchanges += log.size();
    for (size_t n = 1 + kSettlingPeriods; n < log.size(); ++n) {
      figures[m].periods.push_back(std::chrono::duration<double, std::micro>(log[n].time - log[n - 1].time).count());
    }
  }
  stopCommunication();
  setRealtimePriority(0);
  setLowCpuPacing(0);
  return figures;
}

} // namespace

int runUnderLoadBench(double seconds) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // The priority is asked for first on its own, so that a refusal is seen before the load starts.
  sim::reset();
  setRealtimePriority(kPriority);
  const int32_t probe = 3000;
  startCommunication(&probe, 1);
  const bool granted = getRealtimePriority() == kPriority;
  stopCommunication();
  setRealtimePriority(0);
  if (!granted) {
    std::printf("real-time priority %d was refused (see the line above): its rows show normal priority\n", kPriority);
  }

  // Without a load first: the figures the loaded ones are held against.
  for (const bool loaded : {false, true}) {
    std::optional<CpuLoad> load;
    if (loaded) {
      load.emplace(cores);
      if (!load->running()) {
        return 1;
      }
      std::printf("\nbeside stress-ng --cpu %u", cores);
    } else {
      std::printf("no load of the bench's own (whatever else runs on the machine)");
    }
    std::printf(", %.0f s in each mode, simulated base station (1 ms transfers), real-time priority %d\n", seconds,
                kPriority);
    std::printf("%-38s %10s %10s %12s %14s\n", "", "median us", "p99 us", "exchanges/s", "thread CPU s/s");
    for (int32_t robots : {1, 100}) {
      const auto figures = measure(robots, seconds);
      for (size_t m = 0; m < kModes.size(); ++m) {
        const Figures &f = figures[m];
        const Summary period = summarize(f.periods);
        const double rate = static_cast<double>(f.exchanges) / f.wall;
        char label[80];
        std::snprintf(label, sizeof label, "%d robot%s, %s", robots, robots == 1 ? "" : "s", kModes[m].name);
        std::printf("%-38s %10.1f %10.1f %12.1f %14.3f", label, period.median, period.p99, rate, f.cpu / f.wall);
        if (kModes[m].realtime) {
          const bool met = period.p99 <= kTargetPeriodUs + kTargetP99MarginUs && rate >= kTargetExchangesPerSecond;
          std::printf("   p99 <= %.0f and >= %.0f/s: %s", kTargetPeriodUs + kTargetP99MarginUs,
                      kTargetExchangesPerSecond, met ? "met" : "MISSED");
        }
        std::printf("\n");
      }
    }
  }
  return 0;
}

} // namespace morvik::bench
