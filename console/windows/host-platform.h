// A console platform for host builds: it records every operation in order and answers the
// key-held test from a set of keys that a test holds down.
#pragma once

#include "console-platform.h"

#include <cstdint>
#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace morvik::console {

class HostPlatform final : public ConsolePlatform {
public:
  enum class Op { KeyTest, SetSize, Clear, MoveCursor };
  struct Call {
    Op op;
    int a = 0; // key code of a key test, x of a cursor move
    int b = 0; // y of a cursor move
    bool operator==(const Call &) const = default;
  };

  bool keyHeld(std::uint8_t virtualKey) override;
  void setConsoleSize() override;
  void clearWindow() override;
  void moveCursor(int x, int y) override;

  void hold(std::uint8_t virtualKey) { held_.insert(virtualKey); }
  void release(std::uint8_t virtualKey) { held_.erase(virtualKey); }
  void releaseAll() { held_.clear(); }

  // Runs at each operation, before a key test is answered: a test can press or release keys while
  // a loop that polls them (the help screen) runs, or note how much output preceded an operation.
  void onCall(std::function<void(const Call &)> hook) { hook_ = std::move(hook); }

  const std::vector<Call> &calls() const { return calls_; }
  void clearCalls() { calls_.clear(); }
  // Every key tested since clearCalls(), in order.
  std::vector<int> keysTested() const;
  int count(Op op) const;

  // Back to no keys held, no hook and no recorded calls.
  void reset();

private:
  void record(const Call &call);

  std::set<std::uint8_t> held_;
  std::function<void(const Call &)> hook_;
  std::vector<Call> calls_;
};

// The host realisation that consolePlatform() returns in host builds.
HostPlatform &hostPlatform();

} // namespace morvik::console
