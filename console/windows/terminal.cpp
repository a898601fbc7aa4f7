// The Windows console's screens. Nothing is cleared between two drawings: each one starts at the
// top left and writes over the last, which keeps the window from flickering.
#include "console-io.h"
#include "console-platform.h"
#include "process-signals.h"
#include "screen-text.h"

using morvik::console::consolePlatform;

void initTerminal() {
  consolePlatform().setConsoleSize();
}

// The console window needs no mode of its own, so there is nothing to give back.
void closeTerminal() {}

// Redrawn without a pause until H is found held after a drawing; H need not be released first.
void printHelp() {
  consolePlatform().clearWindow();
  do {
    consolePlatform().moveCursor(0, 0);
    writeHelpLines();
  } while (!HKeyPressed() && !quitSignalled());
  consolePlatform().clearWindow();
}

void printRobotInfo() {
  consolePlatform().moveCursor(0, 0);
  writeRobotInfoLines();
}
