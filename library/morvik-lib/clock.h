// Microsecond readings of a clock that never steps back, so pacing and timeouts survive changes of
// the time of day. Differences are 64-bit: no wrap within any timeout the API accepts.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

namespace morvik {

inline int64_t nowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One turn of a busy wait: give the processor to another runnable thread, if any, but never sleep.
inline void pollPause() {
  std::this_thread::yield();
}

} // namespace morvik
