// The recorder is found at load time rather than linked in: the tracker must not make a program
// depend on libmorvik-link (a program that only reads a camera needs no radio), so it refers to
// the library's recordTrackedPose() weakly. In a process that carries the library (any of its
// packings, also a Python extension module loaded RTLD_LOCAL) the reference resolves, and a
// recording that runs gets the camera's poses beside its exchanges.
#include "recorded-poses.h"

#include <morvik-link.h>

#include <algorithm>

#pragma weak recordTrackedPose

namespace morvik::track {

void recordPoses(const std::vector<MorvikTrackPose> &poses, int64_t nowUs) {
  if (recordTrackedPose == nullptr) {
    return;
  }
  for (const MorvikTrackPose &p : poses) {
    // 1 (no recording) ends the frame at once; -2 (a full mailbox) is counted by the recorder.
    if (recordTrackedPose(p.address, p.xMm, p.yMm, p.headingDeg, std::max<int64_t>(nowUs - p.frameTimeUs, 0)) ==
        1) {
      return;
    }
  }
}

} // namespace morvik::track
