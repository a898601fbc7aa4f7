// morvik-view: starts communication with the named robots, serves the live view and runs until
// Ctrl-C or q. The same source builds for the hardware (morvik-view) and for the simulated base
// station (morvik-view-sim); `morvik-view --sim` hands over to the simulator build beside it.
// This is where the view meets the sources it may serve: the live swarm, a recording, the robots
// of DDS bridges (source-choices.h).
#include <morvik-link.h>
#include <morvik-view.h>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <morvik-wander.h>

#include "build-kind.h"
#include "options.h"
#ifdef MORVIK_VIEW_WITH_TRACK
#include <morvik-track.h>
#endif
#include "signal-pipe.h"
#include "simulator-build.h"
#include "source-choices.h"
#include "view-instance.h"

namespace {

constexpr int kWanderStepMs = 100; // the wander behaviour looks at the sensors ten times a second
constexpr uint32_t kStopDeliveryUs = 300'000; // a few rotations of the packet groups of 100 robots

// q quits without Enter when the input is a terminal; the terminal is put back on the way out.
class KeyInput {
public:
  KeyInput() {
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_) == 0) {
      termios raw = saved_;
      raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      restore_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
  }
  ~KeyInput() {
    if (restore_) {
      tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
  }
  KeyInput(const KeyInput &) = delete;
  KeyInput &operator=(const KeyInput &) = delete;

private:
  termios saved_{};
  bool restore_ = false;
};

std::string urlFor(const std::string &bind, uint16_t port) {
  std::string host = bind;
  if (bind == "0.0.0.0") {
    host = "127.0.0.1"; // served on every interface; this machine's own address always works
  } else if (bind == "::") {
    host = "::1";
  } else if (bind == "localhost") {
    host = "127.0.0.1";
  }
  if (host.find(':') != std::string::npos) {
    host = "[" + host + "]";
  }
  return "http://" + host + ":" + std::to_string(port) + "/";
}

// Waits for q, Ctrl-C or a termination request; steps the wander behaviour meanwhile.
void runUntilQuit(const std::vector<int32_t> &addresses, bool wander) {
  bool watchInput = true;
  for (;;) {
    pollfd fds[2] = {{morvik::program::signalPipeFd(), POLLIN, 0},
                     {STDIN_FILENO, static_cast<short>(watchInput ? POLLIN : 0), 0}};
    const int ready = poll(fds, 2, wander ? kWanderStepMs : -1);
    if (ready < 0 && errno != EINTR) {
      return;
    }
    if (fds[0].revents & POLLIN) {
      return;
    }
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      char key = 0;
      const ssize_t got = read(STDIN_FILENO, &key, 1);
      if (got <= 0) {
        watchInput = false; // input closed (a service, a pipe): only a signal ends the program
      } else if (key == 'q' || key == 'Q') {
        return;
      }
    }
    if (wander) {
      morvikWanderStep(addresses.data(), static_cast<int32_t>(addresses.size()));
    }
  }
}

// Serves until q, Ctrl-C or a termination request, then stops the view.
void serveUntilQuit() {
  {
    KeyInput keys;
    runUntilQuit({}, false);
  }
  morvikViewStop();
}

// Serves the robots of the DDS bridges: no base station, no library instance.
int runDdsView(const morvik::view::Options &options) {
  std::string configuration;
  std::string error;
  auto source = morvik::view::makeDdsSource(options, configuration, error);
  if (!configuration.empty()) {
    std::printf("morvik-view: %s\n", configuration.c_str());
  }
  if (source == nullptr) {
    std::fprintf(stderr, "morvik-view: %s\n", error.c_str());
    return morvik::view::kHasDdsSource ? 1 : 2;
  }
  if (morvik::view::startView(options.bind.c_str(), options.port, std::move(source)) != 0) {
    return 1;
  }
  std::string which = options.addresses.empty() ? std::string("every robot the bridges announce")
                                                : std::to_string(options.addresses.size()) + " robots";
  std::printf("morvik-view: %s on DDS domain %u at %s  (q or Ctrl-C to quit)\n", which.c_str(), options.domain,
              urlFor(options.bind, morvikViewPort()).c_str());
  std::fflush(stdout);
  serveUntilQuit();
  return 0;
}

// Serves a recording played back: no base station, no robots of our own.
int runReplay(const morvik::view::Options &options) {
  std::string summary;
  std::string error;
  auto source = morvik::view::makeReplaySource(options, summary, error);
  if (source == nullptr) {
    std::fprintf(stderr, "morvik-view: %s\n", error.c_str());
    return 1;
  }
  if (morvik::view::startView(options.bind.c_str(), options.port, std::move(source)) != 0) {
    return 1;
  }
  std::printf("morvik-view: replaying %s (%s) at %s  (q or Ctrl-C to quit)\n", options.replay.c_str(),
              summary.c_str(), urlFor(options.bind, morvikViewPort()).c_str());
  std::fflush(stdout);
  serveUntilQuit();
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  morvik::view::Options options;
  std::string error;
  if (!morvik::view::parseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "morvik-view: %s\n%s", error.c_str(), morvik::view::kUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(morvik::view::kUsage, stdout);
    return 0;
  }
  if (options.sim && !morvik::program::kOnSimulator) {
    return morvik::program::handOverToSimulatorBuild("morvik-view", argv);
  }
  for (const std::string &name : options.allowHosts) {
    if (morvikViewAllowHost(name.c_str()) != 0) {
      std::fprintf(stderr, "morvik-view: --allow-host %s: not a host name\n%s", name.c_str(), morvik::view::kUsage);
      return 2;
    }
  }
  morvikViewFoxgloveTeleop(options.foxgloveTeleop ? 1 : 0);
  for (const std::string &origin : options.allowOrigins) {
    if (morvikViewAllowOrigin(origin.c_str()) != 0) {
      std::fprintf(stderr, "morvik-view: --allow-origin %s: not an origin (scheme://host[:port])\n%s", origin.c_str(),
                   morvik::view::kUsage);
      return 2;
    }
  }

  if (!morvik::program::openSignalPipe()) {
    std::perror("morvik-view: pipe");
    return 1;
  }
  morvik::program::catchSignals({SIGINT, SIGTERM});
  signal(SIGPIPE, SIG_IGN); // a browser that goes away must not end the program
  if (options.dds) {
    return runDdsView(options);
  }
  if (!options.replay.empty()) {
    return runReplay(options);
  }

  const auto count = static_cast<int32_t>(options.addresses.size());
  // Someone watching a page wants a quiet machine, not a core spinning for a 4 ms beat.
  setLowCpuPacing(1);
  // A missing or unplugged base station is one line on standard error and a wait for it, not two
  // error lines per exchange on standard output burying the URL.
  setAutoReconnect(1);
  if (options.realtime >= 0) {
    setRealtimePriority(options.realtime); // a refusal is one line on standard error
  }
  startCommunication(options.addresses.data(), count);
  // After the registration, so that the file's header names the robots.
  if (!options.record.empty() && startRecording(options.record.c_str()) != 0) {
    stopCommunication();
    return 1;
  }
  if (!options.track.empty()) {
#ifdef MORVIK_VIEW_WITH_TRACK
    // The view finds an open tracker by itself and shows its poses.
    MorvikTrackOptions track;
    morvikTrackDefaultOptions(&track);
    track.configPath = options.track.c_str();
    track.camera = options.camera.c_str();
    char error[512];
    const int rc = morvikTrackOpen(&track, error, sizeof error);
    if (rc != MORVIK_TRACK_OK) {
      std::fprintf(stderr, "morvik-view: %s\n", error);
      if (!options.record.empty()) {
        stopRecording();
      }
      stopCommunication();
      return rc == MORVIK_TRACK_ERROR_SOURCE && options.camera != "sim" ? 1 : 2;
    }
#else
    std::fputs("morvik-view: this build has no camera tracker (OpenCV was not found when it was built)\n", stderr);
    stopCommunication();
    return 2;
#endif
  }
  if (morvikViewStart(options.bind.c_str(), options.port) != 0) {
#ifdef MORVIK_VIEW_WITH_TRACK
    morvikTrackClose();
#endif
    if (!options.record.empty()) {
      stopRecording();
    }
    stopCommunication();
    return 1;
  }
  std::printf("morvik-view: %d robot%s at %s  (q or Ctrl-C to quit)\n", count, count == 1 ? "" : "s",
              urlFor(options.bind, morvikViewPort()).c_str());
  std::fflush(stdout);

  {
    KeyInput keys;
    runUntilQuit(options.addresses, options.wander);
  }
  if (options.wander) {
    // The robots it drove stop, and the stop is delivered before the radio goes quiet.
    stopRobots(kStopDeliveryUs);
  }
  morvikViewStop();
#ifdef MORVIK_VIEW_WITH_TRACK
  morvikTrackClose();
#endif
  int status = 0;
  if (!options.record.empty() && stopRecording() < 0) {
    status = 1; // the recording ended on a write error (reported when it happened)
  }
  stopCommunication();
  return status;
}
