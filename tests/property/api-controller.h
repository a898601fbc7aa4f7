// The controller of the property test: the only thread that starts, stops and pauses
// communication, registers robots, uses the ForAll setters and commands the sentinels. It checks
// what only it can know: sentinel rows, refused registrations, pauses that hold.
#pragma once

#include <chrono>
#include <cstdint>

#include "shared-state.h"

namespace morvik::property {

struct Scenario {
  double replyLoss;    // share of reply slots the simulator loses
  bool transferFaults; // also failed and short transfers now and then
};

// Starts communication, runs random lifecycle and registration actions until `duration` has
// passed, then stops communication. Returns the number of actions taken.
int runController(SharedState &shared, const Scenario &scenario, std::chrono::milliseconds duration,
                  uint32_t seed);

} // namespace morvik::property
