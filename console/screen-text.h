// The texts of the help and robot info screens, written to standard output with printf and puts.
// Both console builds draw their screens with these, so the lines exist in one place only.
#pragma once

// The 38 help lines, in order.
void writeHelpLines();

// The 42 robot info lines, in order, filled from the console state.
void writeRobotInfoLines();
