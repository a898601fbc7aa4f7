// Signals of the Windows build: Ctrl-C and Ctrl-Break in the console window, and SIGTERM, through
// the C runtime. A Windows console has no suspend key.
#include "process-signals.h"

#include <csignal>
#include <cstdio>

namespace {

volatile std::sig_atomic_t quitSignal = 0;

extern "C" void noteQuit(int signal) {
  if (quitSignal == 0) {
    quitSignal = signal;
  }
}

} // namespace

void catchProcessSignals() {
  std::signal(SIGINT, noteQuit);
  std::signal(SIGTERM, noteQuit);
#ifdef SIGBREAK
  std::signal(SIGBREAK, noteQuit);
#endif
}

// The C runtime runs its handlers on a thread of their own, whichever threads exist.
void holdProcessSignals() {}
void releaseProcessSignals() {}

bool quitSignalled() {
  return quitSignal != 0;
}

bool suspendSignalled() {
  return false;
}

void suspendProcess() {}

void endAsSignalled() {
  const int signal = quitSignal;
  if (signal == 0) {
    return;
  }
  std::fflush(stdout);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}
