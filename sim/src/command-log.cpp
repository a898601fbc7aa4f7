/*
 * Fills a vector up to its capacity, then overwrites the oldest record in place; the start index
 * stays 0 until then, so age order is computed the same way in both phases.
 */
#include "command-log.h"

#include <algorithm>
#include <cstring>

namespace morvik::sim {

void CommandLog::add(const std::uint8_t *bytes, int length, std::int64_t timeUs) {
  if (capacity_ == 0) {
    return;
  }
  MorvikSimCommand record{};
  std::memcpy(record.bytes, bytes, static_cast<std::size_t>(std::clamp(length, 0, 64)));
  record.length = length;
  record.timeUs = timeUs;
  if (ring_.size() < capacity_) {
    ring_.push_back(record);
    return;
  }
  ring_[next_] = record;
  next_ = (next_ + 1) % capacity_;
}

void CommandLog::copyNewest(MorvikSimCommand *out, std::size_t count) const {
  count = std::min(count, ring_.size());
  const std::size_t first = ring_.size() - count;
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = at(first + i);
  }
}

void CommandLog::setCapacity(std::size_t capacity) {
  const std::size_t keep = std::min(capacity, ring_.size());
  std::vector<MorvikSimCommand> kept(keep);
  copyNewest(kept.data(), keep);
  ring_ = std::move(kept);
  // The kept records now lie oldest first from index 0, so age order starts there whether the ring
  // is full or has room.
  next_ = 0;
  capacity_ = capacity;
}

void CommandLog::clear() {
  ring_.clear();
  next_ = 0;
}

} // namespace morvik::sim
