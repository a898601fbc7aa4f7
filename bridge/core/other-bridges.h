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
  dds_instance_handle_t writer = 0; // its base-station writer, one per bridge
};

// Listens to the base stations on the participant's domain from its construction on, so that a
// claim written after it is made cannot be missed by the other side's own listener.
class BridgeFinder {
public:
  explicit BridgeFinder(dds_entity_t participant);
  ~BridgeFinder(); // stops listening
  BridgeFinder(const BridgeFinder &) = delete;
  BridgeFinder &operator=(const BridgeFinder &) = delete;

  // Waits at most `window` (from this call) and returns the bridges serving (or claiming) any of
  // `addresses`, leaving out the samples of `ownWriter`; returns as soon as one is found. With a
  // window of 0 it only takes what has arrived.
  std::vector<OtherBridge> serving(const std::vector<int32_t> &addresses, dds_duration_t window,
                                   dds_entity_t ownWriter);

private:
  dds_entity_t reader_ = 0;
  dds_entity_t waitset_ = 0;
  bool ready_ = false;
};

// One line naming the robots and the bridges that serve them, for a bridge that will not start.
std::string refusalFor(const std::vector<OtherBridge> &others);
// The same for a running bridge that meets another (both started unaware of each other, or their
// networks were joined later).
std::string warningFor(const std::vector<OtherBridge> &others);

} // namespace morvik::dds
