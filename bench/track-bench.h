#pragma once

namespace morvik::bench {

// The camera tracker on 1080p frames of 100 robots the simulator renders: milliseconds per frame on
// one core and on all cores, and the time from a frame's capture until morvikTrackGetPose() gives
// its pose, on the simulator's camera.
void runTrackBench(double seconds);

} // namespace morvik::bench
