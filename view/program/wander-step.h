// What differs between the hardware and the simulator build of morvik-view.
#pragma once

#include <cstdint>
#include <vector>

extern const bool kOnSimulator;
extern const bool kWanderAvailable;
constexpr int kWanderStepMs = 50; // how often the wander behaviour looks at the sensors

// One step of the wander behaviour for every robot.
void wanderStep(const std::vector<int32_t> &addresses);
