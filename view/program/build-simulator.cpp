/*
 * Sets the constants for the simulator build; its wanderStep() does nothing.
 */
#include "wander-step.h"

const bool kOnSimulator = true;
const bool kWanderAvailable = false;

void wanderStep(const std::vector<int32_t> &) {}
