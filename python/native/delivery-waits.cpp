// The package's delivery waits. They poll the delivery state with the GIL released, in slices of at
// most 20 ms between which they check for signals (so Ctrl-C ends a wait of any length at once),
// and they end as soon as the swarm is closed from another thread.
#include "bindings.h"

#include <morvik-link.h>
#ifdef MORVIK_PY_WITH_SIM
#include <morvik-sim.h>
#endif

#include <pybind11/numpy.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace py = pybind11;

namespace morvik::python {
namespace {

using Clock = std::chrono::steady_clock;
using Addresses = py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>;

constexpr auto kSignalSlice = std::chrono::milliseconds(20);
constexpr auto kPollStep = std::chrono::microseconds(200);
constexpr std::uint8_t kUnregistered = 0xFF;

// Set while no swarm runs (from its close to the next start): a wait then gives up at once, as the
// library's waits do on a stop. A flag rather than a count, so a wait that begins just after the
// close cannot miss it.
std::atomic<bool> cancelled{false};

// A daemon thread that takes the GIL back while the interpreter is finalizing is ended by
// pthread_exit, whose unwinding through this frame's C++ destructors would abort the process. The
// process is about to end: such a wait simply never returns.
void parkIfFinalizing() {
  while (_Py_IsFinalizing()) std::this_thread::sleep_for(std::chrono::seconds(1));
}

enum class Outcome { Delivered, TimedOut, Closed, Unregistered };

// The clock of a wait's deadline and its poll: the wall clock, or in simulated time the simulated
// clock, where each poll steps the simulation by one exchange (nothing would move otherwise). The
// slices between signal checks stay on the wall clock.
class WaitClock {
public:
  WaitClock() {
#ifdef MORVIK_PY_WITH_SIM
    simulated_ = morvikSimSimulatedTime() == 1;
#endif
  }
  std::int64_t nowUs() const {
#ifdef MORVIK_PY_WITH_SIM
    if (simulated_) return morvikSimNowUs();
#endif
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
  }
  // False when nothing can move any more (simulated time without communication).
  bool poll() const {
#ifdef MORVIK_PY_WITH_SIM
    if (simulated_) return morvikSimStep(1) >= 0;
#endif
    std::this_thread::sleep_for(kPollStep);
    return true;
  }

private:
  bool simulated_ = false;
};

// Resets the robots' delivery state, then polls until every robot has a command built after the
// reset, the deadline passes, the swarm closes or (with `stopAtUnregistered`) a robot leaves the
// registration. `done` says which robots have theirs. Throws when a signal handler raised.
Outcome waitDelivered(const std::vector<std::int32_t> &robots, Clock::duration timeout, bool stopAtUnregistered,
                      std::vector<char> &done) {
  done.assign(robots.size(), 0);
  Outcome outcome = Outcome::TimedOut;
  bool finished = false;
  {
    py::gil_scoped_release release;
    for (const std::int32_t a : robots) resetMessageIsSentFlag(a);
  }
  const WaitClock clock;
  const std::int64_t deadline =
      clock.nowUs() + std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
  while (!finished) {
    {
      py::gil_scoped_release release;
      const auto sliceEnd = Clock::now() + kSignalSlice;
      for (;;) {
        bool all = true;
        for (std::size_t i = 0; i < robots.size(); ++i) {
          if (done[i]) continue;
          const std::uint8_t sent = messageIsSent(robots[i]);
          done[i] = sent == 1;
          all = all && done[i];
          if (sent == kUnregistered && stopAtUnregistered) {
            outcome = Outcome::Unregistered;
            finished = true;
          }
        }
        if (all) {
          outcome = Outcome::Delivered;
          finished = true;
        } else if (cancelled.load(std::memory_order_acquire)) {
          outcome = Outcome::Closed;
          finished = true;
        }
        if (!finished && clock.nowUs() >= deadline) finished = true; // TimedOut
        if (finished || Clock::now() >= sliceEnd) break;
        if (!clock.poll()) finished = true; // TimedOut: nothing more can be delivered
      }
      parkIfFinalizing();
    }
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  }
  return outcome;
}

Clock::duration microseconds(std::uint32_t us) {
  return std::chrono::microseconds(us);
}

} // namespace

void bindDeliveryWaits(py::module_ &m) {
  m.def(
      "waitForDelivery",
      [](std::int32_t address, std::uint32_t us) {
        std::vector<char> done;
        switch (waitDelivered({address}, microseconds(us), true, done)) {
        case Outcome::Delivered:
          return 0;
        case Outcome::Unregistered:
          return -1;
        default:
          return 1;
        }
      },
      py::arg("address"), py::arg("us"),
      "waitForUpdate() that lets Ctrl-C through and ends when the swarm closes: 0 delivered, 1 timed out "
      "or closed, -1 the address is not (or no longer) registered.");
  // Every robot's delivery at once: reset all, then watch all, so the whole swarm costs about one
  // round of the groups instead of one per robot.
  m.def(
      "waitRows",
      [](const Addresses &addresses, std::uint32_t us) {
        const std::vector<std::int32_t> robots(addresses.data(), addresses.data() + addresses.size());
        std::vector<char> done;
        waitDelivered(robots, microseconds(us), false, done);
        py::array_t<bool> out(addresses.size());
        for (std::size_t i = 0; i < done.size(); ++i) out.mutable_data()[i] = done[i] != 0;
        return out;
      },
      py::arg("addresses"), py::arg("us"));
  m.def(
      "setWaitsCancelled", [](bool on) { cancelled.store(on, std::memory_order_release); }, py::arg("on"),
      "True: every delivery wait under way or begun later returns at once (the swarm closes); False: "
      "waits wait again (a swarm starts).");
}

} // namespace morvik::python
