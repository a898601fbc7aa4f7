// Exchange periods in a fixed histogram of 1 us bins: percentiles of a long run in constant memory,
// so that the measurement itself does not grow the resident set it watches.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace morvik::bench {

class PeriodHistogram {
public:
  using Clock = std::chrono::steady_clock;

  PeriodHistogram();
  // The period since the previous event (none for the first); any thread.
  void event(Clock::time_point when);

  struct Figures {
    double min, p50, p90, p99, p999, max; // microseconds
    std::uint64_t count;
  };
  Figures figures();

private:
  static constexpr std::size_t kBins = 20'000; // 0 .. 20 ms; longer periods go to the last bin
  std::mutex mutex_;
  std::vector<std::uint64_t> bins_;
  std::uint64_t count_ = 0;
  double min_ = 0, max_ = 0;
  bool started_ = false;
  Clock::time_point last_{};
};

} // namespace morvik::bench
