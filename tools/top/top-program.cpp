#include "top-program.h"

#include <morvik-link.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "build-kind.h"
#include "estop-control.h"
#include "own-swarm.h"
#include "screen-layout.h"
#include "signal-pipe.h"
#include "simulator-build.h"
#include "stream-client.h"
#include "terminal-screen.h"
#include "top-keys.h"
#include "top-options.h"
#include "wake-pipe.h"

namespace morvik::top {

namespace {

// The stream's news wakes the screen loop through this pipe, signals through the program's signal
// pipe beside it.
WakePipe wakePipe;
constexpr std::initializer_list<int> kQuitSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

bool openPipes() {
  if (!wakePipe.open() || !program::openSignalPipe()) {
    std::perror("morvik-top: pipe");
    return false;
  }
  return true;
}

void catchQuitSignals() {
  program::catchSignals(kQuitSignals);
  signal(SIGPIPE, SIG_IGN); // a view that goes away is a lost stream, not the end of morvik-top
  // Ctrl-Z: the screen loop gives the terminal back before the program stops, and takes it again
  // after fg, outside any curses call (ncurses' own handler would run amid a redraw). Installed
  // before the terminal opens, so that ncurses leaves Ctrl-Z to us.
  program::catchSignals({SIGTSTP});
}

// Stops the program as Ctrl-Z asked, the terminal given back and the own robots halted meanwhile;
// returns after fg.
void suspendHere(TerminalScreen &terminal, OwnSwarm &own) {
  own.pause();
  terminal.suspend();
  signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP); // this thread takes it at once: the whole process stops here
  program::catchSignals({SIGTSTP});
  terminal.resume();
  own.resume();
}

// The terminal's signals (Ctrl-C, Ctrl-Z, a resize, a hang-up) belong to the thread that owns the
// terminal: ncurses suspends, resizes and restores it from its handlers. Threads started while
// this is alive (the library's, the view's, the stream's) inherit them blocked, so the handlers
// run here only.
class TerminalSignalsHere {
public:
  TerminalSignalsHere() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGWINCH, SIGCONT, SIGQUIT}) {
      sigaddset(&set, sig);
    }
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
  }
  ~TerminalSignalsHere() { release(); }
  // From now on this thread takes them again (the others keep them blocked).
  void release() {
    if (!released_) {
      released_ = true;
      pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }
  }
  TerminalSignalsHere(const TerminalSignalsHere &) = delete;
  TerminalSignalsHere &operator=(const TerminalSignalsHere &) = delete;

private:
  sigset_t saved_{};
  bool released_ = false;
};

// Milliseconds to the next whole second, when the clock on the header line changes.
int untilNextSecond() {
  using namespace std::chrono;
  const auto now = system_clock::now().time_since_epoch();
  return static_cast<int>(1000 - duration_cast<milliseconds>(now).count() % 1000) + 1;
}

// The screen loop: paints after every snapshot, key and resize until q or a signal.
void watch(StreamClient &client, WakePipe &wake, TerminalScreen &terminal, OwnSwarm &own, const std::string &source,
           const TopOptions &options) {
  ViewChoices choices;
  std::unique_ptr<EstopControl> estop; // joined at the first E or R
  std::string estopNotice;
  // Keys only from a terminal: input from a file or /dev/null would read as ready forever.
  const bool keys = isatty(STDIN_FILENO) != 0;
  for (;;) {
    const StreamClient::Latest latest = client.latest();
    ScreenInput input;
    input.source = source;
    input.snapshot = latest.snapshot.get();
    input.status = latest.status;
    input.clock = localClock(std::chrono::system_clock::now());
    input.choices = choices;
    input.width = terminal.width();
    input.height = terminal.height();
    input.notice = estop ? estop->notice() : estopNotice;
    const Screen screen = layoutScreen(input);
    choices.scroll = screen.scroll;
    terminal.paint(screen);

    pollfd fds[3] = {{wake.readEnd(), POLLIN, 0},
                     {keys ? STDIN_FILENO : -1, POLLIN, 0},
                     {program::signalPipeFd(), POLLIN, 0}};
    if (poll(fds, 3, untilNextSecond()) < 0 && errno != EINTR) {
      return;
    }
    if (program::caughtSignal(kQuitSignals) != 0) {
      return;
    }
    if (fds[2].revents & POLLIN) {
      program::drainSignalPipe();
    }
    if (fds[0].revents & POLLIN) {
      wake.drain();
    }
    if (program::takeSignal(SIGTSTP)) {
      suspendHere(terminal, own);
      continue;
    }
    if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      return; // the terminal is gone
    }
    bool resized = false;
    const int rows = latest.snapshot ? static_cast<int>(latest.snapshot->robots.size()) : 0;
    for (Key key : terminal.readKeys(resized)) {
      if (key == Key::EstopEngage || key == Key::EstopRelease) {
        if (!latest.snapshot || latest.snapshot->mode != "dds") {
          estopNotice = "E and R say the emergency stop on a view of DDS bridges (morvik-view --dds) only";
        } else {
#ifdef MORVIK_TOP_WITH_DDS
          if (!estop) {
            estop = makeEstopControl(options.domain, options.security, [&wake] { wake.notify(); }, estopNotice);
          }
#else
          estopNotice = "this build of morvik-top has no DDS (Cyclone DDS was not found when it was built)";
#endif
          if (estop) {
            estop->say(key == Key::EstopEngage);
          }
        }
        continue;
      }
      if (!applyKey(key, choices, screen.pageRows, rows)) {
        return;
      }
    }
  }
}

} // namespace

int runTop(int argc, char **argv, const TopHooks &hooks) {
  TopOptions options;
  std::string error;
  if (!parseTopOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "morvik-top: %s\n%s", error.c_str(), kTopUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(kTopUsage, stdout);
    return 0;
  }
  if (options.sim && !program::kOnSimulator) {
    return program::handOverToSimulatorBuild("morvik-top", argv);
  }
  if (!openPipes()) {
    return 1;
  }
  catchQuitSignals();
  TerminalSignalsHere signalsHere;

  OwnSwarm own;
  ViewUrl url = options.url;
  std::string source = options.url.shown;
  if (!options.attach) {
    if (hooks.beforeStart) {
      hooks.beforeStart(options.addresses);
    }
    if (options.realtime >= 0) {
      setRealtimePriority(options.realtime); // a refusal is one line on standard error
    }
    if (!own.start(options.addresses, options.wander)) {
      return 1;
    }
    if (hooks.afterStart) {
      hooks.afterStart();
    }
    // The same path as watching another program's view: one judgement of every robot.
    const std::string address = "http://127.0.0.1:" + std::to_string(own.port()) + "/";
    if (!parseViewUrl(address, url, error)) {
      std::fprintf(stderr, "morvik-top: %s\n", error.c_str());
      return 1;
    }
    source = url.shown + (program::kOnSimulator ? " (own robots, simulated)" : " (own robots)");
  }

  TerminalScreen terminal;
  if (!terminal.open(error)) {
    std::fprintf(stderr, "morvik-top: %s\n", error.c_str());
    return 1;
  }
  {
    StreamClient client(url, [] { wakePipe.notify(); });
    signalsHere.release();
    watch(client, wakePipe, terminal, own, source, options);
    // The terminal comes back first: the rest may take a moment (a stream being closed).
    terminal.close();
  }
  own.stop();
  const int sig = program::caughtSignal(kQuitSignals);
  return sig != 0 ? 128 + sig : 0;
}

} // namespace morvik::top
