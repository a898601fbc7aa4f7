// The robots the simulator's camera looks at in morvik-track-sim: the config's robots, placed on a
// grid and wandering. The hardware build has none (its robots are real).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace morvik::track::program {

class DemoSwarm {
public:
  virtual ~DemoSwarm() = default;
};

// nullptr in the hardware build.
std::unique_ptr<DemoSwarm> startDemoSwarm(const std::vector<int32_t> &addresses);

} // namespace morvik::track::program
