// Signals that end or suspend the console (Ctrl-C, Ctrl-\, Ctrl-Z, a closed terminal, kill, a
// closed output pipe). A handler only notes the signal; the main loop acts on it between two
// passes, so that the robot is stopped and the terminal given back by ordinary code, not inside a
// handler.
#pragma once

// Routes the signals to the notes below. Call before initTerminal, so that curses keeps its own
// handlers out of the way.
void catchProcessSignals();

// Keeps the caught signals away from threads started in between (the library's communication
// thread), so that they always reach the console's own thread.
void holdProcessSignals();
void releaseProcessSignals();

// A signal asked the program to end.
bool quitSignalled();
// A signal asked the program to stop for now (Ctrl-Z); stays true until suspendProcess().
bool suspendSignalled();

// Stops the process until it is continued (fg, SIGCONT). When nobody could continue it (no job
// control), it returns at once.
void suspendProcess();

// When a signal ended the console, ends the process the way that signal does, so the parent sees
// it as killed by the signal. Returns otherwise.
void endAsSignalled();
