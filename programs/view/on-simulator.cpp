/*
 * The simulator build's value; the header's extern gives this const external linkage.
 */
#include "on-simulator.h"

const bool kOnSimulator = true;
