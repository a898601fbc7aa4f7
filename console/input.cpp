// Keyboard of the terminal build: one key read per pass, through curses with keypad translation and
// a 100 ms timeout (set up by initTerminal). Letters act in lower case only.
#include "console-io.h"
#include "key-actions.h"
#include "key-mode.h"

#include <curses.h>

namespace {
constexpr int escapeKey = 27;
}

void handleKeyboardInput() {
  switch (wgetch(stdscr)) {
  case ERR: // no key within the timeout: the robot stops unless a movement key keeps coming
    stopWheels();
    if (keyInputEnded()) {
      requestQuit(); // no more keys can come, so nobody could ever quit otherwise
    }
    break;
  case KEY_UP:
    driveForward();
    break;
  case KEY_DOWN:
    driveBackward();
    break;
  case KEY_LEFT:
    turnLeft();
    break;
  case KEY_RIGHT:
    turnRight();
    break;
  case 'a':
    pivotCounterclockwise();
    break;
  case 's':
    pivotClockwise();
    break;
  case '+':
    increaseSpeed();
    break;
  case '-':
    decreaseSpeed();
    break;
  case 'r':
    increaseRed();
    break;
  case 'e':
    decreaseRed();
    break;
  case 'g':
    increaseGreen();
    break;
  case 'f':
    decreaseGreen();
    break;
  case 'b':
    increaseBlue();
    break;
  case 'v':
    decreaseBlue();
    break;
  case 'c':
    toggleSmallLeds();
    break;
  case 'u':
    toggleTvRemote();
    break;
  case 'i':
    toggleIrs();
    break;
  case 'o':
    toggleObstacleAvoidance();
    break;
  case 'p':
    toggleCliffAvoidance();
    break;
  case 'j':
    toggleSleep();
    break;
  case 'k':
    requestSensorCalibration();
    break;
  case 'l':
    requestOdometryCalibration();
    break;
  case 'h':
    haltRobot(); // no key drives the robot while the help is shown
    printHelp();
    break;
  case 'q':
    requestQuit();
    break;
  case ' ':
    resetCommands();
    break;
  case escapeKey: // a sequence curses does not know: the whole of it is one unknown key
    skipEscapeSequence();
    break;
  default: // unknown keys leave everything, the wheel speeds included, as it was
    break;
  }
}

bool HKeyPressed() {
  const int key = wgetch(stdscr);
  if (key == ERR && keyInputEnded()) {
    requestQuit(); // the help screen ends, and the program with it
  }
  return key == 'h';
}
