// The simulator's side of the recorder's true-pose seam: the robots of the arena the library
// opened (the first before it opened one), as the simulator's public functions give them.
#include <morvik-sim.h>

#include <algorithm>
#include <iterator>

#include "morvik-lib/true-poses.h"

namespace morvik {

namespace {
// On the communication thread's stack would be 30 KB; it is the only caller.
MorvikSimRobot sampled[256];
} // namespace

size_t sampleTruePoses(recording::Pose *out, size_t capacity) {
  const int room = static_cast<int>(std::min<size_t>(capacity, std::size(sampled)));
  const int count = morvikSimGetRobotsOf(std::max(morvikSimOpenedBaseStation(), 0), sampled, room);
  for (int i = 0; i < count; ++i) {
    const MorvikSimRobot &r = sampled[i];
    out[i] = {r.address, static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.headingDeg), 0};
  }
  return count > 0 ? static_cast<size_t>(count) : 0;
}

} // namespace morvik
