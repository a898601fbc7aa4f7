// A worker thread of the property test: random calls on its own four robots (setters, delivery
// waits, delivery state), random getters on any robot, and checks of the rows it may rely on.
#pragma once

#include <cstdint>

#include "shared-state.h"

namespace morvik::property {

// Runs until shared.done; `worker` is 0..kWorkers-1.
void runWorker(SharedState &shared, int worker, uint32_t seed);

} // namespace morvik::property
