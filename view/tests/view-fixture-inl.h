/*
 * Polls for a fresh snapshot every 50 ms until the condition holds or time runs out; callers must
 * check the result, which may not meet it.
 */
#pragma once

#include <chrono>
#include <thread>

namespace morvik::view::testing {

template <class Done> nlohmann::json ViewTest::snapshotWhen(Done &&done, double seconds) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  nlohmann::json json = snapshot();
  while (!done(json) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    json = snapshot();
  }
  return json;
}

} // namespace morvik::view::testing
