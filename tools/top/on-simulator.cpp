/*
 * Defines kTopOnSimulator as true, for the build for the simulator.
 */
#include "top-program.h"

const bool morvik::top::kTopOnSimulator = true;
