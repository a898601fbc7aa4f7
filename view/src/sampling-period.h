// How often the sampler takes a snapshot: once per exchange of a packet group, so that Foxglove's
// panels get each robot's state as often as the radio brings it, within bounds.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "morvik-link.h"

namespace morvik::view {

// Never slower than twenty a second (a panel's smooth plot), never faster than a hundred (what a
// snapshot of every robot may cost the process that drives them).
inline constexpr std::chrono::microseconds kSlowestSamplingPeriod{50'000};
inline constexpr std::chrono::microseconds kFastestSamplingPeriod{10'000};

// The time between two exchanges of one group: `registered` robots in groups of four share
// `exchangesPerSecond`. Without exchanges (stopped, not yet started) the slowest period.
inline std::chrono::microseconds samplingPeriod(int32_t registered, double exchangesPerSecond) {
  if (!(exchangesPerSecond > 0) || registered <= 0) {
    return kSlowestSamplingPeriod;
  }
  const double groupsPerSecond = exchangesPerSecond / MORVIK_PACKET_GROUPS(registered);
  const double us = 1e6 / groupsPerSecond;
  return std::clamp(std::chrono::microseconds(static_cast<int64_t>(std::min(us, 1e9))),
                    kFastestSamplingPeriod, kSlowestSamplingPeriod);
}

} // namespace morvik::view
