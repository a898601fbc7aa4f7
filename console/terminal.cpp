// Terminal side of the terminal build: curses sets the key mode, clears and refreshes; the screen
// text itself goes through standard output.
#include "console-io.h"
#include "screen-text.h"

#include <curses.h>

namespace {
constexpr int keyTimeoutMs = 100;
}

void initTerminal() {
  initscr();
  keypad(stdscr, TRUE);
  cbreak();
  noecho();
  wtimeout(stdscr, keyTimeoutMs);
}

void closeTerminal() {
  endwin();
}

void printHelp() {
  wclear(stdscr);
  do {
    wrefresh(stdscr);
    writeHelpLines();
  } while (!HKeyPressed());
  wrefresh(stdscr);
}

// The refresh comes first: the refresh that a key read makes on a touched window would otherwise wipe
// what was printed.
void printRobotInfo() {
  wrefresh(stdscr);
  writeRobotInfoLines();
}
