// The terminal through ncurses: opens and restores it, paints a laid-out screen (colour where the
// terminal has it, bold and reverse where not) and reads the keys waiting.
#pragma once

#include <string>
#include <vector>

#include "screen-layout.h"
#include "top-keys.h"

namespace morvik::top {

class TerminalScreen {
public:
  TerminalScreen() = default;
  ~TerminalScreen(); // close()
  TerminalScreen(const TerminalScreen &) = delete;
  TerminalScreen &operator=(const TerminalScreen &) = delete;

  // Takes the terminal over (alternate screen, keys one at a time, no echo, no cursor). False,
  // with the reason in `error`, when the terminal cannot be used (TERM unknown, not a terminal).
  bool open(std::string &error);
  // Gives the terminal back as it was. Idempotent.
  void close();

  // Gives the terminal back for a while (Ctrl-Z), and takes it again with a whole new paint.
  void suspend();
  void resume();

  int width() const;
  int height() const;

  void paint(const Screen &screen);

  // The keys typed since the last call, without waiting. `resized` becomes true when the terminal
  // changed size meanwhile (width() and height() then give the new size).
  std::vector<Key> readKeys(bool &resized);

private:
  void silenceOutput();
  void restoreOutput();

  struct Curses;
  Curses *curses_ = nullptr;
};

} // namespace morvik::top
