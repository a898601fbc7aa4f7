/*
 * Satisfies callers in a build without simulated robots: nothing is started.
 */
#include "demo-swarm.h"

namespace morvik::track::program {

std::unique_ptr<DemoSwarm> startDemoSwarm(const std::vector<int32_t> &) { return nullptr; }

} // namespace morvik::track::program
