/*
 * Turns signals into bytes on a non-blocking pipe that a poll loop can wait on. The handler sets
 * the signal's flag before it writes, so a reader that wakes finds the flag set. The byte does not
 * say which signal came; the flags do.
 */
#include "signal-pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace morvik::program {

namespace {

int pipeEnds[2] = {-1, -1};
// One flag per signal number; lock-free atomics are safe to touch from a handler.
std::atomic<bool> caught[NSIG];
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onSignal(int signal) {
  // write() may change errno while the interrupted code still needs its value.
  const int saved = errno;
  if (signal > 0 && signal < NSIG) {
    caught[signal].store(true);
  }
  wakeSignalPipe();
  errno = saved;
}

} // namespace

bool openSignalPipe() {
  if (pipeEnds[0] >= 0) {
    return true;
  }
  if (pipe2(pipeEnds, O_NONBLOCK | O_CLOEXEC) != 0) {
    pipeEnds[0] = pipeEnds[1] = -1;
    return false;
  }
  return true;
}

int signalPipeFd() {
  return pipeEnds[0];
}

void catchSignals(std::initializer_list<int> signals) {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : signals) {
    sigaction(signal, &action, nullptr);
  }
}

int caughtSignal(std::initializer_list<int> signals) {
  for (int signal : signals) {
    if (signal > 0 && signal < NSIG && caught[signal].load()) {
      return signal;
    }
  }
  return 0;
}

bool takeSignal(int signal) {
  return signal > 0 && signal < NSIG && caught[signal].exchange(false);
}

void wakeSignalPipe() {
  const char byte = 's';
  if (pipeEnds[1] >= 0) {
    (void)!write(pipeEnds[1], &byte, 1);
  }
}

void drainSignalPipe() {
  char bytes[64];
  while (pipeEnds[0] >= 0 && read(pipeEnds[0], bytes, sizeof bytes) > 0) {
  }
}

int waitForSignal(std::initializer_list<int> signals) {
  for (;;) {
    // Reading the flags first returns a signal caught before the call; the flag stays set, as only
    // takeSignal() clears it.
    const int signal = caughtSignal(signals);
    if (signal != 0) {
      return signal;
    }
    pollfd fd{pipeEnds[0], POLLIN, 0};
    if (poll(&fd, 1, -1) < 0 && errno != EINTR) {
      return 0;
    }
    // Draining before the flags are read again loses nothing: a later signal leaves a new byte.
    drainSignalPipe();
  }
}

} // namespace morvik::program
