// morvik-dds: starts communication with the named robots and bridges them to DDS until Ctrl-C or
// a termination request. The same source builds for the hardware (morvik-dds) and for the
// simulated base station (morvik-dds-sim); `morvik-dds --sim` hands over to the simulator build
// beside it.
#include <morvik-link.h>

#include <csignal>
#include <cmath>
#include <cstdio>
#include <string>

#include "bridge.h"
#include "build-kind.h"
#include "options.h"
#include "signal-pipe.h"
#include "simulator-build.h"

namespace {

constexpr uint32_t kStopWaitUs = 300000; // how long the robots' stop may take on the way out

} // namespace

int main(int argc, char **argv) {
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
  startCommunication(options.addresses.data(), count);

  int status = 0;
  {
    morvik::dds::BridgeSettings settings;
    settings.addresses = options.addresses;
    settings.rateHz = options.rateHz;
    settings.domain = options.domain;
    settings.simulated = morvik::program::kOnSimulator;
    morvik::dds::Bridge bridge(settings);
    std::printf("morvik-dds: %s\n", bridge.configuration().c_str());
    if (!bridge.error().empty()) {
      std::fprintf(stderr, "morvik-dds: %s\n", bridge.error().c_str());
      status = 1;
    } else {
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
  const int32_t unconfirmed = stopRobots(kStopWaitUs);
  if (unconfirmed > 0) {
    std::fprintf(stderr, "morvik-dds: %d robot%s did not confirm the stop\n", unconfirmed, unconfirmed == 1 ? "" : "s");
  }
  stopCommunication();
  return status;
}
