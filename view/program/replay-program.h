// morvik-view --replay: the view served from a recording instead of the live swarm.
#pragma once

#include <cstdint>
#include <string>

#include "options.h"

namespace morvik::view {

// Loads options.replay and serves it; true once serving (morvikViewPort() says where), false with
// one line on standard error (a file that is not a recording, a port in use, a build without it).
// The caller stops it with morvikViewStop(). `summary` describes the recording for the start line.
bool startReplay(const Options &options, std::string &summary);

} // namespace morvik::view
