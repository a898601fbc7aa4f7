// A simulated robot as the control functions hand it out.
#pragma once

#include "morvik-sim.h"
#include "robot.h"

namespace morvik::sim {

MorvikSimRobot viewOf(const Robot &r);

} // namespace morvik::sim
