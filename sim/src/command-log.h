// The newest OUT transfers the base station received, in a ring of fixed capacity so that a long
// run keeps a bounded amount of memory.
#pragma once

#include <cstddef>
#include <vector>

#include "morvik-sim/control.h"

namespace morvik::sim {

class CommandLog {
public:
  static constexpr std::size_t kDefaultCapacity = 4096;

  void add(const std::uint8_t *bytes, int length, std::chrono::steady_clock::time_point time);
  std::vector<CommandRecord> oldestFirst() const;
  void setCapacity(std::size_t capacity); // keeps the newest records that fit
  void clear();

private:
  std::vector<CommandRecord> ring_;
  std::size_t next_ = 0; // where the next record goes once the ring is full
  std::size_t capacity_ = kDefaultCapacity;
};

} // namespace morvik::sim
