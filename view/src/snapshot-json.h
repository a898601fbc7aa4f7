// The snapshot as the page and scripts read it (GET /api/robots, each event of GET /events).
#pragma once

#include <string>

#include "robot-sample.h"

namespace morvik::view {

// {"time_us", "mode", "source": "sim"|"odometry", "arena_mm" (null when unknown), "base_station",
//  "exchanges_per_s", "registered", "answering", "replay" (replay mode only), "robots": [...]};
// each robot's "state" is judged here, and "answering" counts the robots that are not silent.
std::string snapshotJson(const SwarmSample &sample);

} // namespace morvik::view
