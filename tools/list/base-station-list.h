// Lists the base stations on the USB bus: one line each with its port path (the value
// MORVIK_BASE_STATION takes), its bus and device number, and whether this user can open it.
#pragma once

#include <cstdio>

namespace morvik::tools {

// Writes one line per base station to `out`. Returns the exit status: 0 when at least one was
// found; 1, with one line on `err`, when there is none or USB cannot be used.
int listBaseStations(std::FILE *out, std::FILE *err);

} // namespace morvik::tools
