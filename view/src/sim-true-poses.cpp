// True poses from the simulator, found at load time rather than linked in.
//
// The view is one library for the hardware and the simulator alike, and it must not make a program
// depend on the simulator. So it refers to the simulator's C functions weakly: in a process that
// carries the simulator (a program linked with libmorvik-link-sim.a, or with libmorvik-link-sim.so,
// or a Python extension module that links libmorvik-link-sim.so and this archive, even when Python
// loads it RTLD_LOCAL) the dynamic or static linker resolves them and the view shows true poses;
// elsewhere they stay null and the view shows odometry. An explicit "I am on the simulator" call
// would do the same but every program and binding would have to remember it. A weak reference
// alone never pulls a member out of a static archive, so libmorvik-link-sim names these two as
// needed in its link interface (CMake and pkg-config): a static -sim program always has them.
#include "true-poses.h"

#include <morvik-sim.h>

#include <algorithm>
#include <cstddef>

#pragma weak morvikSimOpenedBaseStation
#pragma weak morvikSimGetRobotsOf

namespace morvik::view {

bool truePosesAvailable() {
  return morvikSimOpenedBaseStation != nullptr && morvikSimGetRobotsOf != nullptr;
}

std::vector<TruePose> truePoses() {
  std::vector<TruePose> poses;
  if (!truePosesAvailable()) {
    return poses;
  }
  // The arena of the base station the library opened (MORVIK_BASE_STATION may name any of them);
  // before it opened one, the first, which is the one it opens by default.
  const int station = std::max(morvikSimOpenedBaseStation(), 0);
  // A full copy may have missed robots that appeared meanwhile: ask again with more room.
  std::vector<MorvikSimRobot> robots(128);
  int count = morvikSimGetRobotsOf(station, robots.data(), static_cast<int>(robots.size()));
  while (count == static_cast<int>(robots.size())) {
    robots.resize(robots.size() * 2);
    count = morvikSimGetRobotsOf(station, robots.data(), static_cast<int>(robots.size()));
  }
  poses.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const MorvikSimRobot &r = robots[static_cast<size_t>(i)];
    poses.push_back({r.address, r.x, r.y, r.headingDeg, r.sleeping != 0});
  }
  return poses;
}

ArenaGeometry arenaGeometry() {
  return {MORVIK_SIM_ARENA_SIZE_MM,
          MORVIK_SIM_ARENA_CENTRE_X_MM,
          MORVIK_SIM_ARENA_CENTRE_Y_MM,
          MORVIK_SIM_RING_RADIUS_MM,
          MORVIK_SIM_CHARGER_X_MM,
          MORVIK_SIM_CHARGER_Y_MM,
          MORVIK_SIM_CHARGER_X_MM + MORVIK_SIM_CHARGER_WIDTH_MM,
          MORVIK_SIM_CHARGER_Y_MM + MORVIK_SIM_CHARGER_HEIGHT_MM};
}

} // namespace morvik::view
