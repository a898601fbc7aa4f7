// Each frame's poses into the recording, in a process that records (libmorvik-link's recorder).
#pragma once

#include <cstdint>
#include <vector>

#include "morvik-track.h"

namespace morvik::track {

// Hands every pose to recordTrackedPose(), aged from its frame to nowUs; does nothing in a process
// without the library or while it does not record.
void recordPoses(const std::vector<MorvikTrackPose> &poses, int64_t nowUs);

} // namespace morvik::track
