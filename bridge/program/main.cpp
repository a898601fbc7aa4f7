// morvik-dds: starts communication with the named robots and bridges them to DDS until Ctrl-C or
// a termination request. The same source builds for the hardware (morvik-dds) and for the
// simulated base station (morvik-dds-sim); `morvik-dds --sim` hands over to the simulator build
// beside it.
#include <morvik-link.h>

#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "bridge.h"
#include "build-kind.h"
#include "enclave.h"
#include "estop-command.h"
#include "keystore-command.h"
#include "options.h"
#include "signal-pipe.h"
#include "simulator-build.h"

namespace {

constexpr uint32_t kStopWaitUs = 300000; // how long the robots' stop may take on the way out
// How long a starting bridge listens for another that already serves its robots. Discovery on a
// lab network takes tens of milliseconds; the first bridge keeps its announcement for late readers.
constexpr dds_duration_t kOthersWindow = DDS_MSECS(1000);

} // namespace

int main(int argc, char **argv) {
  if (argc > 1 && std::strcmp(argv[1], "keystore") == 0) {
    if (argc > 2 && (std::strcmp(argv[2], "--help") == 0 || std::strcmp(argv[2], "-h") == 0)) {
      std::fputs(morvik::dds::kKeystoreUsage, stdout);
      return 0;
    }
    return morvik::dds::runKeystoreCommand(argc - 1, argv + 1);
  }
  if (argc > 1 && std::strcmp(argv[1], "estop") == 0) {
    if (argc > 2 && (std::strcmp(argv[2], "--help") == 0 || std::strcmp(argv[2], "-h") == 0)) {
      std::fputs(morvik::dds::kEstopUsage, stdout);
      return 0;
    }
    return morvik::dds::runEstopCommand(argc - 1, argv + 1);
  }
  morvik::dds::Options options;
  std::string error;
  if (!morvik::dds::parseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "morvik-dds: %s\n%s", error.c_str(), morvik::dds::kUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(morvik::dds::kUsage, stdout);
    return 0;
  }
  if (options.sim && !morvik::program::kOnSimulator) {
    return morvik::program::handOverToSimulatorBuild("morvik-dds", argv);
  }
  const std::string enclave = morvik::dds::security::chosenEnclave(options.security);
  if (!enclave.empty()) {
    // Checked before the robots are started: a bridge that cannot join serves nobody.
    if (std::string problem = morvik::dds::security::checkEnclave(enclave, options.domain); !problem.empty()) {
      std::fprintf(stderr, "morvik-dds: security: %s\n", problem.c_str());
      return 1;
    }
  }
  if (!morvik::program::openSignalPipe()) {
    std::perror("morvik-dds: pipe");
    return 1;
  }
  morvik::program::catchSignals({SIGINT, SIGTERM});

  const auto count = static_cast<int32_t>(options.addresses.size());
  // A bridge runs for hours beside other work: no core spinning for the 4 ms beat.
  setLowCpuPacing(1);
  // Unattended: a base station that is missing or unplugged is waited for (one line, and its state
  // in the base-station sample), not two error lines per exchange.
  setAutoReconnect(1);
  // The commanders are elsewhere: a robot whose commands stop arriving is stopped here.
  setCommandTimeout(static_cast<uint32_t>(std::lround(options.commandTimeoutS * 1000.0)));
  if (options.realtime >= 0) {
    setRealtimePriority(options.realtime); // a refusal is one line on standard error
  }

  int status = 0;
  bool communicating = false;
  {
    morvik::dds::BridgeSettings settings;
    settings.addresses = options.addresses;
    settings.rateHz = options.rateHz;
    settings.domain = options.domain;
    settings.simulated = morvik::program::kOnSimulator;
    settings.othersWindow = kOthersWindow;
    // One that appears later (a network joined, or both started unaware of each other) is said.
    settings.onOtherBridge = [](const std::string &line) {
      std::fprintf(stderr, "morvik-dds: %s\n", line.c_str());
    };
    settings.enclave = enclave;
    settings.onEstop = [](const morvik::dds::EstopWord &word) {
      if (word.engaged) {
        std::printf("morvik-dds: emergency stop engaged by %s: every robot stopped, commands ignored\n", word.origin.c_str());
      } else {
        std::printf("morvik-dds: emergency stop released by %s: commands taken again\n", word.origin.c_str());
      }
      std::fflush(stdout);
    };
    // Before the base station is opened: a bridge that must not serve these robots never talks to them.
    morvik::dds::Bridge bridge(settings);
    std::printf("morvik-dds: %s\n", bridge.configuration().c_str());
    if (!bridge.error().empty()) {
      std::fprintf(stderr, "morvik-dds: %s\n", bridge.error().c_str());
      status = 1;
    } else {
      startCommunication(options.addresses.data(), count);
      communicating = true;
      bridge.start();
      if (bridge.rateHz() < options.rateHz) {
        std::printf("morvik-dds: state at %.3g Hz, as often as %d robots are served\n", bridge.rateHz(), count);
      }
      char timeout[32] = "off";
      if (options.commandTimeoutS > 0) {
        std::snprintf(timeout, sizeof timeout, "%g s", options.commandTimeoutS);
      }
      std::printf("morvik-dds: serving %d robot%s on DDS domain %u, state at %.3g Hz, command timeout %s"
                  "  (Ctrl-C to quit)\n",
                  count, count == 1 ? "" : "s", options.domain, bridge.rateHz(), timeout);
      std::fflush(stdout);
      morvik::program::waitForSignal({SIGINT, SIGTERM});
    }
  } // the bridge leaves DDS here: its readers elsewhere see the robots go at once
  if (communicating) {
    const int32_t unconfirmed = stopRobots(kStopWaitUs);
    if (unconfirmed > 0) {
      std::fprintf(stderr, "morvik-dds: %d robot%s did not confirm the stop\n", unconfirmed, unconfirmed == 1 ? "" : "s");
    }
    stopCommunication();
  }
  return status;
}
