// Poses from the overhead-camera tracker, when the process runs one.
#pragma once

#include <cstdint>
#include <optional>

namespace morvik::view {

struct CameraPose {
  double x, y, headingDeg;
  int64_t ageUs; // since its frame was taken
};

// True while a tracker (libmorvik-track) is open in this process.
bool cameraPosesAvailable();

// The tracker's latest pose of a robot; empty when it has not seen it (or has no tracker).
std::optional<CameraPose> cameraPose(int32_t address);

} // namespace morvik::view
