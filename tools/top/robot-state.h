// The state words of the view's snapshot, in order of severity. The view judges each robot; this
// side only reads the word, ranks it for sorting and picks its colour.
#pragma once

#include "snapshot-protocol.h"

namespace morvik::top {

// Worst first: the order of the enumerators is the order of severity. Any word but "silent" ..
// "ok" (a newer view's) is Unknown and sorts after ok.
using snapshot::kKnownStates;
using snapshot::RobotState;
using snapshot::stateFromWord;
using snapshot::stateWord;

// 0 for the worst state, counting up.
inline int severityRank(RobotState state) {
  return static_cast<int>(state);
}

} // namespace morvik::top
