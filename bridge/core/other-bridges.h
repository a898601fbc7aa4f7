// Before a bridge takes its robots: another bridge on the domain that already serves any of them
// would drive the same robots through a second base station (both exchanging with them, two
// writers of each state topic). Its base-station sample (kept for late readers) names them.
#pragma once

#include <dds/dds.h>

#include <cstdint>
#include <string>
#include <vector>

namespace morvik::dds {

struct OtherBridge {
  std::string host, portPath;
  int32_t processId = 0;
  std::vector<int32_t> shared; // the robots both would serve, in the other's order
};

// Reads the base stations on the participant's domain for at most `window` and returns the
// bridges serving any of `addresses`; returns as soon as one is found.
std::vector<OtherBridge> bridgesServing(dds_entity_t participant, const std::vector<int32_t> &addresses,
                                        dds_duration_t window);

// One line naming the robots and the bridges that serve them, for a bridge that will not start.
std::string refusalFor(const std::vector<OtherBridge> &others);

} // namespace morvik::dds
