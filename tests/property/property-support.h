// What the API property test needs everywhere: a record of broken invariants that any thread may
// add to, timing of single calls against their bound, and the seeded random source.
#pragma once

#include <morvik-link.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace morvik::property {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Broken invariants: counted all, the first few kept with their text.
class Violations {
public:
  void add(const std::string &what);
  std::size_t count() const { return count_.load(); }
  std::string summary() const; // the kept texts, one per line

private:
  static constexpr std::size_t kKept = 25;
  std::atomic<std::size_t> count_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> kept_;
};

// Runs `call`, and records a violation named `what` when it takes longer than `bound`.
template <class Call> auto timed(Violations &v, const char *what, Clock::duration bound, Call &&call) {
  const auto start = Clock::now();
  if constexpr (std::is_void_v<decltype(call())>) {
    call();
    const auto took = Clock::now() - start;
    if (took > bound) {
      v.add(std::string(what) + " blocked " +
            std::to_string(std::chrono::duration_cast<milliseconds>(took).count()) + " ms, bound " +
            std::to_string(std::chrono::duration_cast<milliseconds>(bound).count()) + " ms");
    }
  } else {
    auto result = call();
    const auto took = Clock::now() - start;
    if (took > bound) {
      v.add(std::string(what) + " blocked " +
            std::to_string(std::chrono::duration_cast<milliseconds>(took).count()) + " ms, bound " +
            std::to_string(std::chrono::duration_cast<milliseconds>(bound).count()) + " ms");
    }
    return result;
  }
}

// Records a violation when `ok` is false.
void expect(Violations &v, bool ok, const std::string &what);

class Rng {
public:
  explicit Rng(uint32_t seed) : engine_(seed) {}
  int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(engine_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(engine_); }
  uint8_t byte() { return static_cast<uint8_t>(between(0, 255)); }
  template <class T> const T &pick(const std::vector<T> &from) {
    return from[static_cast<size_t>(between(0, static_cast<int>(from.size()) - 1))];
  }

private:
  std::mt19937 engine_;
};

// Bounds on blocking, generous against a loaded machine and the sanitizers, tight against a hang.
inline constexpr Clock::duration kQuickCall = milliseconds(100); // setters, getters, pause
inline constexpr Clock::duration kRegistrationWait = milliseconds(100);
inline constexpr Clock::duration kWaitSlack = milliseconds(60); // beyond a wait's own timeout
inline constexpr Clock::duration kStopBound = milliseconds(1000);

// An exchange of a packet group that leaves the rotation, on a machine whose every core is busy
// (4 ms when idle; 10 ms was once exceeded under stress-ng), still far below a hang.
inline constexpr Clock::duration kLeavingGroupExchange = milliseconds(40);

// Registration of n robots: one wait per packet group and one for the last robot, and then the
// packet groups that leave the rotation, each served once for its robots' stop: one exchange
// apiece, as many as the largest registration has groups.
inline Clock::duration registrationBound(int32_t n) {
  const bool accepted = n >= 0 && n <= MORVIK_MAX_ROBOTS;
  const int32_t groups = accepted ? MORVIK_PACKET_GROUPS(n) : 0;
  const Clock::duration leaving =
      accepted ? kLeavingGroupExchange * MORVIK_PACKET_GROUPS(MORVIK_MAX_ROBOTS) : Clock::duration{};
  return kRegistrationWait * (groups + (n > 0 && accepted ? 1 : 0)) + leaving + 2 * kWaitSlack;
}

} // namespace morvik::property
