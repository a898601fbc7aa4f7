// Where the robots truly are, for the recorder: a seam chosen at link time like the clock. The
// hardware packings link no-true-poses.cpp (the library cannot know); the simulator's packings
// link the simulator's sampler, which reads its arena.
#pragma once

#include <cstddef>

#include "recording-format.h"

namespace morvik {

// Writes up to `capacity` poses (age 0) into `out` and returns how many. Communication thread;
// never waits for anything but the arena's own lock.
size_t sampleTruePoses(recording::Pose *out, size_t capacity);

} // namespace morvik
