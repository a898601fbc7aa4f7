#include "terminal-capability.h"

#include <curses.h>
#include <term.h> // its capability names are macros: kept out of the files that draw

#include <cstdio>

namespace morvik::top {

bool canPlaceCursor() {
  int status = 0;
  TERMINAL *previous = cur_term;
  if (setupterm(nullptr, fileno(stdout), &status) != OK) {
    return true;
  }
  const char *cup = tigetstr("cup");
  const bool can = cup != nullptr && cup != reinterpret_cast<char *>(-1);
  del_curterm(cur_term);
  set_curterm(previous);
  return can;
}

} // namespace morvik::top
