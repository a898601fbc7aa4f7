// Puts the whole console state back to its start values (all zero), as a fresh program has it.
#pragma once

void resetConsoleState();
