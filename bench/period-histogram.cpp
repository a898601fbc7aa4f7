/*
 * Counts the time between successive events in bins and derives percentiles from the running
 * totals, under one mutex.
 */
#include "period-histogram.h"

#include <algorithm>

namespace morvik::bench {

PeriodHistogram::PeriodHistogram() : bins_(kBins, 0) {}

void PeriodHistogram::event(Clock::time_point when) {
  std::lock_guard lock(mutex_);
  if (started_) {
    const double us = std::chrono::duration<double, std::micro>(when - last_).count();
    // 4003.7 us falls into bin 4003 and 25,000 us into the last, 19,999; min_ and max_ keep the
    // unclamped values.
    const auto bin = static_cast<std::size_t>(std::clamp(us, 0.0, static_cast<double>(kBins - 1)));
    ++bins_[bin];
    min_ = count_ == 0 ? us : std::min(min_, us);
    max_ = count_ == 0 ? us : std::max(max_, us);
    ++count_;
  }
  started_ = true;
  last_ = when;
}

PeriodHistogram::Figures PeriodHistogram::figures() {
  std::lock_guard lock(mutex_);
  Figures f{min_, 0, 0, 0, 0, max_, count_};
  const auto at = [&](double q) {
    const auto rank = static_cast<std::uint64_t>(q * static_cast<double>(count_ - 1));
    std::uint64_t seen = 0;
    for (std::size_t bin = 0; bin < kBins; ++bin) {
      seen += bins_[bin];
      // With 1000 periods p99 has rank 989, so the first bin that brings the total to 990 is the
      // answer.
      if (seen > rank) {
        return static_cast<double>(bin);
      }
    }
    return static_cast<double>(kBins - 1);
  };
  // Also guards count_ - 1, which would wrap around at zero.
  if (count_ > 0) {
    f.p50 = at(0.5);
    f.p90 = at(0.9);
    f.p99 = at(0.99);
    f.p999 = at(0.999);
  }
  return f;
}

} // namespace morvik::bench
