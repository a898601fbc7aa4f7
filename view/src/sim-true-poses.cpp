// True poses from the simulator, found at load time rather than linked in.
//
// The view is one library for the hardware and the simulator alike, and it must not make a program
// depend on the simulator. So it refers to the simulator's C functions weakly: in a process that
// carries the simulator (a program linked with libmorvik-link-sim.a, or with libmorvik-link-sim.so,
// or a Python extension module that links libmorvik-link-sim.so and this archive, even when Python
// loads it RTLD_LOCAL) the dynamic or static linker resolves them and the view shows true poses;
// elsewhere they stay null and the view shows odometry. An explicit "I am on the simulator" call
// would do the same but every program and binding would have to remember it.
#include "true-poses.h"

#include <morvik-sim.h>

#include <cstddef>

#pragma weak morvikSimRobotCount
#pragma weak morvikSimGetRobots

namespace morvik::view {

bool truePosesAvailable() {
  return morvikSimRobotCount != nullptr && morvikSimGetRobots != nullptr;
}

std::vector<TruePose> truePoses() {
  std::vector<TruePose> poses;
  if (!truePosesAvailable()) {
    return poses;
  }
  // Robots may appear between the two calls: a full copy may have missed some, so ask again.
  std::vector<MorvikSimRobot> robots(static_cast<size_t>(morvikSimRobotCount()) + 8);
  int count = morvikSimGetRobots(robots.data(), static_cast<int>(robots.size()));
  while (count == static_cast<int>(robots.size())) {
    robots.resize(robots.size() * 2);
    count = morvikSimGetRobots(robots.data(), static_cast<int>(robots.size()));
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
