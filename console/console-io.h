// The six console functions that each build (terminal, Windows console) implements its own way.
// main calls initTerminal, closeTerminal, handleKeyboardInput and printRobotInfo; the other two are
// reached through the keyboard handling.
#pragma once

void initTerminal();        // switch the terminal into key mode (again, after closeTerminal)
void closeTerminal();       // give the terminal back
void handleKeyboardInput(); // act on at most one key
bool HKeyPressed();         // true when the help key is seen
void printHelp();           // show the help screen until the help key comes again
void printRobotInfo();      // draw the robot info screen once from the console state
