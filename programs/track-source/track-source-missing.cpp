/*
 * Stands in for the tracker in a build without it: opening is refused with exit status 2, and a
 * pose is never found.
 */
#include "track-source.h"

#include <cstdio>

namespace morvik::program {

bool trackerBuilt() {
  return false;
}

int openTrackSource(const char *program, const TrackSourceOptions &) {
  std::fprintf(stderr, "%s: this build has no camera tracker (OpenCV was not found when it was built)\n", program);
  return 2;
}

void closeTrackSource() {}

bool trackedPose(int32_t, int64_t, TrackedPose &) {
  return false;
}

} // namespace morvik::program
