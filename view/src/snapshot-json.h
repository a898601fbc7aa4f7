// The snapshot as the page and scripts read it (GET /api/robots, each event of GET /events).
#pragma once

#include <string>

#include "robot-sample.h"

namespace morvik::view {

// {"time_us", "source": "sim"|"odometry", "arena_mm" (simulator only), "base_station": 0|1|2,
//  "robots": [...]}
std::string snapshotJson(const SwarmSample &sample);

} // namespace morvik::view
