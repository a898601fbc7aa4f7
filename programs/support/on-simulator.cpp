/*
 * Sets the flag true; the header's extern gives it external linkage.
 */
#include "build-kind.h"

const bool morvik::program::kOnSimulator = true;
