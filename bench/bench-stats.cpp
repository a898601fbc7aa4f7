/*
 * Turns raw samples into percentile summaries and rows, and reads CPU and memory figures from the
 * system for the other benchmarks.
 */
#include "bench-stats.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>

#include <pthread.h>

namespace morvik::bench {

Summary summarize(std::vector<double> samples) {
  Summary s;
  s.count = samples.size();
  if (samples.empty()) {
    return s;
  }
  std::sort(samples.begin(), samples.end());
  // The rank is rounded down, without interpolation: of 25 samples, p99 takes index 23 (0.99 * 24
  // = 23.76), the second largest.
  const auto at = [&](double q) {
    return samples[static_cast<size_t>(q * static_cast<double>(samples.size() - 1))];
  };
  s.min = samples.front();
  s.median = at(0.5);
  s.p99 = at(0.99);
  s.max = samples.back();
  return s;
}

double processCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  // Reads word by word until the key; the number after it is the value. Without the key the result
  // is -1.
  while (status >> key) {
    if (key == "VmRSS:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
  }
  return -1;
}

BusyCore::BusyCore()
    : thread_([this] {
        // volatile keeps the compiler from dropping a loop whose result nobody reads.
        volatile unsigned long spin = 0;
        while (!stop_.load(std::memory_order_relaxed)) {
          spin = spin + 1;
        }
      }) {}

double BusyCore::cpuSeconds() {
  clockid_t clock{};
  timespec ts{};
  // The clock of that one thread, so a caller can subtract its share from the process total.
  if (pthread_getcpuclockid(thread_.native_handle(), &clock) != 0 || clock_gettime(clock, &ts) != 0) {
    return 0;
  }
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

BusyCore::~BusyCore() {
  // Must come before the join, which would otherwise wait forever.
  stop_ = true;
  thread_.join();
}

void printRow(const std::string &what, const Summary &s, const char *unit) {
  std::printf("%-46s %10.1f %10.1f %10.1f %10.1f  %-3s (n=%zu)\n", what.c_str(), s.min, s.median, s.p99,
              s.max, unit, s.count);
}

} // namespace morvik::bench
