// Until the simulator has its C control header, the view shows odometry everywhere.
#include "true-poses.h"

namespace morvik::view {

bool truePosesAvailable() {
  return false;
}
std::vector<TruePose> truePoses() {
  return {};
}
ArenaGeometry arenaGeometry() {
  return {};
}

} // namespace morvik::view
