/*
 * Passes each platform operation through record(), which flushes the output, stores the call and
 * then runs the hook, so a hook finds its own call already listed. consolePlatform() returns the
 * same object as hostPlatform(), and so the console code and a test share one set of held keys.
 */
#include "host-platform.h"

#include <algorithm>
#include <cstdio>

namespace morvik::console {

// Output written before an operation belongs before it, as on the real console.
void HostPlatform::record(const Call &call) {
  std::fflush(stdout);
  calls_.push_back(call);
  if (hook_) {
    hook_(call);
  }
}

bool HostPlatform::keyHeld(std::uint8_t virtualKey) {
  record({Op::KeyTest, virtualKey, 0});
  return held_.contains(virtualKey);
}

void HostPlatform::setConsoleSize() {
  record({Op::SetSize});
}

void HostPlatform::clearWindow() {
  record({Op::Clear});
}

void HostPlatform::moveCursor(int x, int y) {
  record({Op::MoveCursor, x, y});
}

std::vector<int> HostPlatform::keysTested() const {
  std::vector<int> keys;
  for (const Call &call : calls_) {
    if (call.op == Op::KeyTest) {
      keys.push_back(call.a);
    }
  }
  return keys;
}

int HostPlatform::count(Op op) const {
  return static_cast<int>(
      std::count_if(calls_.begin(), calls_.end(), [op](const Call &c) { return c.op == op; }));
}

void HostPlatform::reset() {
  held_.clear();
  // A hook may refer to locals of the test that set it, so it must not outlive that test.
  hook_ = nullptr;
  calls_.clear();
}

HostPlatform &hostPlatform() {
  static HostPlatform platform;
  return platform;
}

ConsolePlatform &consolePlatform() {
  return hostPlatform();
}

} // namespace morvik::console
