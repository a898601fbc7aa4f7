// Poses from the camera tracker, found at load time rather than linked in, as the simulator's are
// (sim-true-poses.cpp): the view must not make a program depend on OpenCV, so it refers to the
// tracker weakly. A program that opens a tracker links libmorvik-track and names these two as
// needed (a weak reference alone never pulls a member out of a static archive).
#include "camera-poses.h"

#include <morvik-track.h>

#pragma weak morvikTrackGetPose
#pragma weak morvikTrackGetStats

namespace morvik::view {

bool cameraPosesAvailable() {
  MorvikTrackStats stats{};
  return morvikTrackGetPose != nullptr && morvikTrackGetStats != nullptr && morvikTrackGetStats(&stats) == 0;
}

std::optional<CameraPose> cameraPose(int32_t address) {
  if (morvikTrackGetPose == nullptr) {
    return std::nullopt;
  }
  CameraPose pose{};
  if (morvikTrackGetPose(address, &pose.x, &pose.y, &pose.headingDeg, &pose.ageUs) != 0) {
    return std::nullopt;
  }
  return pose;
}

} // namespace morvik::view
