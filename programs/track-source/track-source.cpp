/*
 * Puts the process-wide tracker of morvik-track.h behind the interface of track-source.h: options
 * go in as its C struct, and its result codes come back as exit statuses or a bool.
 */
#include "track-source.h"

#include <morvik-track.h>

#include <cstdio>

namespace morvik::program {

bool trackerBuilt() {
  return true;
}

int openTrackSource(const char *program, const TrackSourceOptions &options) {
  MorvikTrackOptions track;
  morvikTrackDefaultOptions(&track);
  track.configPath = options.config.c_str();
  track.camera = options.camera.c_str();
  track.width = options.width;
  track.height = options.height;
  track.fps = options.fps;
  char error[512];
  const int rc = morvikTrackOpen(&track, error, sizeof error);
  if (rc == MORVIK_TRACK_OK) {
    return 0;
  }
  std::fprintf(stderr, "%s: %s\n", program, error);
  // A device that does not open is the machine's; "sim" refused here is a build or usage mistake.
  return rc == MORVIK_TRACK_ERROR_SOURCE && options.camera != "sim" ? 1 : 2;
}

void closeTrackSource() {
  morvikTrackClose();
}

// The pose is read into a local first, so the caller's `pose` stays untouched on false. An age of
// exactly maxAgeUs still passes.
bool trackedPose(int32_t address, int64_t maxAgeUs, TrackedPose &pose) {
  TrackedPose seen;
  if (morvikTrackGetPose(address, &seen.xMm, &seen.yMm, &seen.headingDeg, &seen.ageUs) != MORVIK_TRACK_OK ||
      seen.ageUs > maxAgeUs) {
    return false;
  }
  pose = seen;
  return true;
}

} // namespace morvik::program
