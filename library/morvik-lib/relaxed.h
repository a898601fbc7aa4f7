// A table cell that any thread may read or write without a lock.
//
// The robot table is read by application threads while the communication thread writes it (and the
// other way round) whenever a robot is outside the packet group being exchanged; the design accepts
// seeing either the old or the new value. Relaxed atomics give exactly that without a data race.
#pragma once

#include <atomic>

namespace morvik {

template <class T> class Relaxed {
public:
  constexpr Relaxed() noexcept = default;
  Relaxed(const Relaxed &) = delete;
  Relaxed &operator=(const Relaxed &) = delete;

  operator T() const noexcept { return value_.load(std::memory_order_relaxed); }
  Relaxed &operator=(T v) noexcept {
    value_.store(v, std::memory_order_relaxed);
    return *this;
  }
  Relaxed &operator|=(T mask) noexcept {
    value_.fetch_or(mask, std::memory_order_relaxed);
    return *this;
  }
  Relaxed &operator&=(T mask) noexcept {
    value_.fetch_and(mask, std::memory_order_relaxed);
    return *this;
  }
  // Wraps like the plain unsigned type (255 + 1 == 0 for 8-bit counters).
  Relaxed &operator++() noexcept {
    value_.fetch_add(1, std::memory_order_relaxed);
    return *this;
  }

  // Stores `desired` only when the cell still holds `expected`; true when it did.
  bool compareExchange(T expected, T desired) noexcept {
    return value_.compare_exchange_strong(expected, desired, std::memory_order_relaxed);
  }

  // The same two in the single order of all sequentially consistent operations, for a cell whose
  // order against another atomic matters (the command timeout's stamps against its clearings).
  void storeInOrder(T v) noexcept { value_.store(v, std::memory_order_seq_cst); }
  bool compareExchangeInOrder(T expected, T desired) noexcept {
    return value_.compare_exchange_strong(expected, desired, std::memory_order_seq_cst);
  }

private:
  std::atomic<T> value_{};
};

} // namespace morvik
