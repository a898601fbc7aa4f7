// The console program from the address prompt to the end, for the program's main.
#pragma once

// Asks for the robot address, then drives the robot from the keyboard until the user quits (quit
// key, end of input, a quit signal). With `recordPath`, every exchange from before the registration
// to the end is recorded to that file (startRecording); a file that cannot be created ends the
// program before the prompt, with the library's line giving the reason. Returns the exit status:
// 0 after a quit, 1 when the input ended before an address was given or the recording could not
// start. After a quit signal, endAsSignalled() ends the process as that signal does.
int runConsole(const char *recordPath = nullptr);
