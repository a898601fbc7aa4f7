// The newest OUT transfers a base station received, in a ring of fixed capacity so that a long
// run keeps a bounded amount of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "morvik-sim.h"

namespace morvik::sim {

class CommandLog {
public:
  static constexpr std::size_t kDefaultCapacity = 4096;

  void add(const std::uint8_t *bytes, int length, std::int64_t timeUs);
  std::size_t size() const { return ring_.size(); }
  // Copies the newest `count` records (at most size()), oldest first.
  void copyNewest(MorvikSimCommand *out, std::size_t count) const;
  void setCapacity(std::size_t capacity); // keeps the newest records that fit
  void clear();

private:
  // Record `i` in age order, 0 the oldest.
  const MorvikSimCommand &at(std::size_t i) const { return ring_[(next_ + i) % ring_.size()]; }

  std::vector<MorvikSimCommand> ring_;
  std::size_t next_ = 0; // where the next record goes once the ring is full (the oldest one)
  std::size_t capacity_ = kDefaultCapacity;
};

} // namespace morvik::sim
