// The live swarm, read through the library's public getters (the same calls any application makes;
// the communication thread is never waited for).
#pragma once

#include <cstdint>
#include <deque>
#include <utility>

#include "snapshot-source.h"

namespace morvik::view {

class LiveSource : public SnapshotSource {
public:
  SwarmSample sample() override;

private:
  double exchangeRate(int64_t nowUs);

  // (time in us, exchange count) of the last second's samples, for the exchange rate.
  std::deque<std::pair<int64_t, uint64_t>> exchanges_;
};

} // namespace morvik::view
