// The self-pipe a program's main loop polls: signal handlers (and other threads) write a byte into
// it, so a loop blocked in poll() wakes at once, and the signal is read back outside the handler.
// One per process: the handlers reach it without an argument.
#pragma once

#include <initializer_list>

namespace morvik::program {

// Opens the pipe, both ends non-blocking and close-on-exec (a program it hands over to or starts
// inherits neither). False with errno set when the pipe cannot be made. Call once, before
// catchSignals(), from the main thread.
bool openSignalPipe();

// The end to poll for POLLIN; -1 before openSignalPipe().
int signalPipeFd();

// Installs a handler for each signal that marks it caught and wakes the pipe. A signal may be
// caught again later (after it was restored to its default, for instance).
void catchSignals(std::initializer_list<int> signals);

// The first of `signals` that has been caught, 0 when none has. Any thread.
int caughtSignal(std::initializer_list<int> signals);

// True when `signal` has been caught since the last call for it; clears it. Any thread.
bool takeSignal(int signal);

// Writes a byte into the pipe; async-signal-safe, any thread. A full pipe already wakes the reader.
void wakeSignalPipe();

// Reads every byte queued, so that the next poll() blocks until the next wake. Reader's thread.
void drainSignalPipe();

// Blocks until one of `signals` has been caught; returns it (0 when poll() fails).
int waitForSignal(std::initializer_list<int> signals);

} // namespace morvik::program
