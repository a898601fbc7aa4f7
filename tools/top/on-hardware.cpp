/*
 * Defines kTopOnSimulator as false, for the build for the hardware.
 */
#include "top-program.h"

const bool morvik::top::kTopOnSimulator = false;
