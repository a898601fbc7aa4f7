// The simulator's true poses, when the process runs on the simulated base station.
#pragma once

#include <cstdint>
#include <vector>

namespace morvik::view {

struct TruePose {
  int32_t address; // as the simulator names robots: the low 16 bits of the radio address
  double x, y, headingDeg;
  bool sleeping;
};

// True when the simulator's control functions are present in this process.
bool truePosesAvailable();

// Every robot in the simulated arena; empty when truePosesAvailable() is false.
std::vector<TruePose> truePoses();

// The simulated arena, millimetres in the arena's own frame (y up).
struct ArenaGeometry {
  double side;                                 // walls at 0 and side on both axes
  double ringCentreX, ringCentreY, ringRadius; // the dark ring line
  double chargerX0, chargerY0, chargerX1, chargerY1;
};
ArenaGeometry arenaGeometry();

} // namespace morvik::view
