// The console program from the address prompt to the end, for the program's main.
#pragma once

// Asks for the robot address, then drives the robot from the keyboard until the user quits (quit
// key, end of input, a quit signal). Returns the exit status: 0 after a quit, 1 when the input
// ended before an address was given. After a quit signal, endAsSignalled() ends the process as
// that signal does.
int runConsole();
