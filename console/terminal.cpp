// Terminal side of the terminal build: curses sets the key mode, clears and refreshes; the screen
// text itself goes through standard output.
#include "console-io.h"
#include "console-state.h"
#include "key-mode.h"
#include "process-signals.h"
#include "screen-text.h"

#include <curses.h>
#include <unistd.h>

void initTerminal() {
  if (stdscr != nullptr) {
    // Back after closeTerminal (a suspension): the refresh takes the terminal into key mode again,
    // and the clear wipes what the shell wrote meanwhile.
    wclear(stdscr);
    wrefresh(stdscr);
    return;
  }
  initscr();
  enterKeyMode(STDIN_FILENO);
}

void closeTerminal() {
  endwin();
}

void printHelp() {
  wclear(stdscr);
  do {
    wrefresh(stdscr);
    writeHelpLines();
  } while (!HKeyPressed() && !exitProg && !quitSignalled() && !suspendSignalled());
  wrefresh(stdscr);
}

// The refresh comes first: the refresh that a key read makes on a touched window would otherwise wipe
// what was printed.
void printRobotInfo() {
  wrefresh(stdscr);
  writeRobotInfoLines();
}
