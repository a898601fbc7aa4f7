/*
 * Polls a condition on the caller's thread against a steady-clock deadline.
 */
#include "eventually.h"

#include <thread>

namespace morvik::testing {

bool eventually(const std::function<bool()> &done, std::chrono::milliseconds limit,
                std::chrono::milliseconds period) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) {
      return true;
    }
    std::this_thread::sleep_for(period);
  }
  // With a zero limit the loop never runs, so this is the only look.
  return done();
}

} // namespace morvik::testing
