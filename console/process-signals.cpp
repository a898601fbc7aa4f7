// POSIX signals of the terminal build.
#include "process-signals.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <signal.h>

namespace {

// SIGPIPE: the screen went to a pipe whose reader is gone, so nobody sees the robot any more.
constexpr std::array quitSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

volatile std::sig_atomic_t quitSignal = 0;
volatile std::sig_atomic_t suspendPending = 0;

extern "C" void noteQuit(int signal) {
  if (quitSignal == 0) {
    quitSignal = signal;
  }
}

extern "C" void noteSuspend(int) {
  suspendPending = 1;
}

void handle(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a key read that the signal interrupts returns at once, and the loop sees the note.
  action.sa_flags = 0;
  sigaction(signal, &action, nullptr);
}

sigset_t caughtSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : quitSignals) {
    sigaddset(&set, signal);
  }
  sigaddset(&set, SIGTSTP);
  return set;
}

// A signal ignored from the start stays ignored: whoever started the console so (nohup, a job
// started in the background without job control) asked for that.
bool ignoredFromStart(int signal) {
  struct sigaction current {};
  sigaction(signal, nullptr, &current);
  return current.sa_handler == SIG_IGN;
}

} // namespace

void catchProcessSignals() {
  for (const int signal : quitSignals) {
    if (!ignoredFromStart(signal)) {
      handle(signal, noteQuit);
    }
  }
  if (!ignoredFromStart(SIGTSTP)) {
    handle(SIGTSTP, noteSuspend);
  }
}

void holdProcessSignals() {
  const sigset_t set = caughtSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void releaseProcessSignals() {
  const sigset_t set = caughtSignals();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

bool quitSignalled() {
  return quitSignal != 0;
}

bool suspendSignalled() {
  return suspendPending != 0;
}

void suspendProcess() {
  suspendPending = 0;
  std::fflush(stdout);
  // The default action stops the process inside raise(); a SIGCONT lets raise() return.
  handle(SIGTSTP, SIG_DFL);
  std::raise(SIGTSTP);
  handle(SIGTSTP, noteSuspend);
}

void endAsSignalled() {
  const int signal = quitSignal;
  if (signal == 0) {
    return;
  }
  // Output still buffered would be lost with the process.
  std::fflush(stdout);
  std::fflush(stderr);
  handle(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(signal);
}
