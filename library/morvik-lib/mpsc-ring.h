// A bounded queue for many producers and one consumer, in place (no allocation), lock-free: a
// producer that finds it full gives up at once instead of waiting. Each cell carries a sequence
// number that says whose turn it is, so a producer claims a cell with one compare-and-exchange and
// publishes it with one store; the consumer sees a cell only once it is published.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace morvik {

template <class T, size_t Capacity> class MpscRing {
  static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "capacity must be a power of two");

public:
  MpscRing() {
    for (size_t i = 0; i < Capacity; ++i) {
      cells_[i].sequence.store(i, std::memory_order_relaxed);
    }
  }

  // Any thread. false when the queue is full (the value is not taken).
  bool push(const T &value) {
    size_t position = tail_.load(std::memory_order_relaxed);
    for (;;) {
      Cell &cell = cells_[position & (Capacity - 1)];
      const size_t sequence = cell.sequence.load(std::memory_order_acquire);
      const auto lead = static_cast<intptr_t>(sequence) - static_cast<intptr_t>(position);
      if (lead == 0) {
        if (tail_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
          cell.value = value;
          cell.sequence.store(position + 1, std::memory_order_release);
          return true;
        }
      } else if (lead < 0) {
        return false; // the consumer has not freed this cell yet: full
      } else {
        position = tail_.load(std::memory_order_relaxed);
      }
    }
  }

  // The consumer only (one thread at a time). false when nothing published is waiting.
  bool pop(T &out) {
    Cell &cell = cells_[head_ & (Capacity - 1)];
    if (cell.sequence.load(std::memory_order_acquire) != head_ + 1) {
      return false;
    }
    out = cell.value;
    cell.sequence.store(head_ + Capacity, std::memory_order_release);
    ++head_;
    return true;
  }

private:
  struct Cell {
    std::atomic<size_t> sequence;
    T value;
  };
  Cell cells_[Capacity];
  alignas(64) std::atomic<size_t> tail_{0};
  alignas(64) size_t head_ = 0;
};

} // namespace morvik
