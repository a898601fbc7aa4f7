// The library's clock and every wait that spends its time, behind one small interface chosen at
// link time, as the libusb functions are: the hardware archives link steady-clock.cpp (a clock that
// never steps back, busy polling or low-CPU pacing), the simulator's archives link the simulator's
// clock, which can also run on simulated time, where time moves only through exchanges and the
// communication thread waits for the application's steps instead of the wall clock.
//
// Readings are microseconds; differences are 64-bit: no wrap within any timeout the API accepts.
#pragma once

#include <cstdint>
#include <thread>

namespace morvik {

// The current reading.
int64_t nowMicros();

// One turn of a busy wait for another thread's progress (not for time): give the processor to
// another runnable thread, if any, but never sleep.
inline void pollPause() {
  std::this_thread::yield();
}

// The communication thread's waits. beginTurn() comes at the top of each turn of its loop (an
// exchange, or a turn of the pause): in simulated time the previous turn ends there, and the next
// one begins once an application thread asks for it.
void beginTurn();
// The pacing wait: returns the first reading past `limit`.
int64_t waitUntilPast(int64_t limit);
// One turn of the pause loop.
void pauseStep();
// About `micros` spent waiting for something outside the library (a base station coming back),
// within one turn of the loop: in simulated time a turn of its own.
void idleStep(int64_t micros);

// One turn of an application thread's delivery wait that times out at the first reading past
// `limit`.
void deliveryPollStep(int64_t limit);

// The communication's start and end, on the application thread: clockCommunicationStarts() before
// the thread is created, clockCommunicationEnds() once it is asked to end (it wakes it from any of
// its waits) or when it could not be created.
void clockCommunicationStarts();
void clockCommunicationEnds();

// True while time is simulated: then nothing that the communication thread waits for may be
// dropped for lack of time (the wall clock does not pass in a simulated run).
bool clockIsSimulated();

} // namespace morvik
