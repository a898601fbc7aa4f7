// Small helpers for the benchmark: percentiles, CPU time and a busy core.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace morvik::bench {

struct Summary {
  double min = 0, median = 0, p99 = 0, max = 0;
  size_t count = 0;
};

Summary summarize(std::vector<double> samples);

// Process CPU time in seconds (all threads).
double processCpuSeconds();

// CPU time of the calling thread in seconds.
double threadCpuSeconds();

// Resident memory of the process in KiB.
long residentKiB();

// Keeps one core busy while alive, as another program on the machine would.
class BusyCore {
public:
  BusyCore();
  ~BusyCore();
  BusyCore(const BusyCore &) = delete;
  BusyCore &operator=(const BusyCore &) = delete;

  // CPU time the busy thread has used so far, in seconds.
  double cpuSeconds();

private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void printRow(const std::string &what, const Summary &s, const char *unit);

} // namespace morvik::bench
