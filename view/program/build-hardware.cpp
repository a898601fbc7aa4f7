/*
 * Sets the constants for the hardware build; its wanderStep() does nothing.
 */
#include "wander-step.h"

const bool kOnSimulator = false;
const bool kWanderAvailable = false;

void wanderStep(const std::vector<int32_t> &) {}
