#include "command-log.h"

#include <algorithm>
#include <cstring>

namespace morvik::sim {

void CommandLog::add(const std::uint8_t *bytes, int length, std::chrono::steady_clock::time_point time) {
  if (capacity_ == 0) {
    return;
  }
  CommandRecord record{};
  std::memcpy(record.bytes, bytes, static_cast<std::size_t>(std::clamp(length, 0, 64)));
  record.length = length;
  record.time = time;
  if (ring_.size() < capacity_) {
    ring_.push_back(record);
    return;
  }
  ring_[next_] = record;
  next_ = (next_ + 1) % capacity_;
}

std::vector<CommandRecord> CommandLog::oldestFirst() const {
  std::vector<CommandRecord> out;
  out.reserve(ring_.size());
  out.insert(out.end(), ring_.begin() + static_cast<std::ptrdiff_t>(next_), ring_.end());
  out.insert(out.end(), ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(next_));
  return out;
}

void CommandLog::setCapacity(std::size_t capacity) {
  std::vector<CommandRecord> kept = oldestFirst();
  if (kept.size() > capacity) {
    kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(capacity));
  }
  kept.shrink_to_fit();
  ring_ = std::move(kept);
  next_ = 0;
  capacity_ = capacity;
}

void CommandLog::clear() {
  ring_.clear();
  next_ = 0;
}

} // namespace morvik::sim
