// A lock-free queue of fixed capacity between one producer thread and one consumer thread, with its
// storage inside the object (static storage when the object is). Neither side ever waits: a full
// queue refuses the push, an empty one the pop.
#pragma once

#include <atomic>
#include <cstddef>

namespace morvik {

template <class T, size_t Capacity> class SpscRing {
  static_assert(Capacity > 0 && (Capacity & (Capacity - 1)) == 0, "capacity must be a power of two");

public:
  static constexpr size_t capacity() { return Capacity; }

  // Producer: room for this many more elements (a lower bound while the consumer pops).
  size_t freeSlots() const {
    const size_t head = head_.load(std::memory_order_relaxed);
    return Capacity - (head - tail_.load(std::memory_order_acquire));
  }
  // Producer: the element to fill next, or nullptr when full. It joins the queue at commitPush().
  T *beginPush() {
    const size_t head = head_.load(std::memory_order_relaxed);
    if (head - tail_.load(std::memory_order_acquire) == Capacity) {
      return nullptr;
    }
    return &slots_[head & (Capacity - 1)];
  }
  void commitPush() { head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

  // Consumer: the oldest element, or nullptr when empty. It stays valid until pop().
  const T *front() const {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail == head_.load(std::memory_order_acquire)) {
      return nullptr;
    }
    return &slots_[tail & (Capacity - 1)];
  }
  void pop() { tail_.store(tail_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

  // Either side, while the other side is known to be idle: forget every element.
  void clear() {
    head_.store(0, std::memory_order_relaxed);
    tail_.store(0, std::memory_order_relaxed);
  }

private:
  // The indexes count up forever; their difference is the fill. Separate cache lines, so that the
  // two threads do not slow each other down.
  alignas(64) std::atomic<size_t> head_{0};
  alignas(64) std::atomic<size_t> tail_{0};
  alignas(64) T slots_[Capacity];
};

} // namespace morvik
