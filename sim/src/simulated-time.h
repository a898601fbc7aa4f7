// Simulated time: while it is on, the process's clock (the library's and the simulator's) reads a
// counter that only the communication thread moves, by what its exchanges and waits take in the
// simulation. The thread runs in turns (one exchange, or one turn of a pause or of a wait for a base
// station), and starts a turn only when an application thread has asked for one: morvikSimStep(),
// or a library call that waits and so steps the simulation itself. Between turns nothing moves.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace morvik::sim {

class SimulatedTime {
public:
  bool on() const { return on_.load(std::memory_order_acquire); }
  // Switches simulated time on or off; false (and no change) while communication runs. Switching it
  // on starts the clock at 0.
  bool setOn(bool on);
  int64_t now() const { return now_.load(std::memory_order_acquire); }

  // The communication thread's side.
  void advance(int64_t micros);  // by what a transfer or a wait takes
  void advanceTo(int64_t reading); // never back
  // The turn in progress, if any, is done; returns once the next one may start or the
  // communication ends.
  void endTurn();

  // An application thread's side: runs `turns` more turns and returns the time after them, or -1
  // when simulated time is off or communication does not run (or ends meanwhile).
  int64_t step(uint64_t turns);

  // Communication starts (before its thread exists) and ends (the thread is asked to end).
  void communicationStarts();
  void communicationEnds();

private:
  std::atomic<bool> on_{false};
  std::atomic<int64_t> now_{0};

  // Waits briefly for `ready` before a blocking wait: a step of one exchange is over in
  // microseconds, about what a wake-up through the kernel costs each side. Spins only when the
  // process may run on more than one processor (on one, the other side cannot run meanwhile).
  template <class Ready> void spinFor(Ready &&ready);

  std::mutex mutex_;
  std::condition_variable turnAsked_; // the thread waits here for a turn
  std::condition_variable turnDone_;  // steppers wait here for their turns
  // Written under mutex_; atomic so that the brief spins may read them without it.
  std::atomic<bool> running_{false};  // between communicationStarts and communicationEnds
  bool inTurn_ = false;               // the thread has started a turn it has not ended yet
  std::atomic<uint64_t> asked_{0};    // turns asked for since communication started
  std::atomic<uint64_t> done_{0};     // turns ended since then; done_ <= asked_
  std::atomic<bool> spin_{false};     // more than one processor at communicationStarts
  // Waits still to block without spinning, and how many the last spin that ran out set: both
  // sides' guess of whether the other side runs while it waits (relaxed, only a heuristic).
  std::atomic<uint32_t> spinSkip_{0}, spinBackoff_{0};
  // The turn counts the steppers wait for, in the order they asked, so rising: a stepper is woken
  // once its turns are done, not at every turn.
  std::deque<uint64_t> awaited_;
};

// The process's one simulated clock. Never destroyed: a program's exit handlers still step it.
SimulatedTime &simulatedTime();

// The clock of the process: simulated microseconds while simulated time is on, the steady clock's
// microseconds otherwise. The library's clock (nowMicros) and morvikSimNowUs() read this one.
int64_t clockMicros();

} // namespace morvik::sim
