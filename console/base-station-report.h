// The one line both console builds print after leaving the screen when the base station never
// worked or went away, so that the reason outlives the screen the error lines scrolled through.
#pragma once

#include <cstdint>
#include <cstdio>

// The line for a state getBaseStationState() gave before the stop (without its line end), or
// nullptr when there is nothing to say (0, open; or a state this console does not know).
const char *baseStationEndLine(int32_t state);

// Writes that line and a line end to `out`, if there is one.
void reportBaseStation(int32_t state, std::FILE *out);
