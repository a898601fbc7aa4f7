#include "terminal-screen.h"

#include "terminal-capability.h"

#include <curses.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace morvik::top {

struct TerminalScreen::Curses {
  SCREEN *screen = nullptr;
  bool colour = false;
  FILE *terminal = nullptr; // the screen's own stream, on a copy of standard output
  int savedOut = -1;        // standard output and error as they were, while the screen is up
  int savedErr = -1;
  std::vector<Line> painted; // what the terminal shows, so that an unchanged screen costs nothing
  int paintedWidth = -1;
  int paintedHeight = -1;
};

namespace {

// Colour pairs, one per style that has a colour.
enum Pair : short { kSilent = 1, kTimeout, kBattery, kWeak, kCharging, kOk, kAlert };

void initColours() {
  use_default_colors(); // -1: the terminal's own background, as top keeps it
  init_pair(kSilent, COLOR_RED, -1);
  init_pair(kTimeout, COLOR_MAGENTA, -1);
  init_pair(kBattery, COLOR_YELLOW, -1);
  init_pair(kWeak, COLOR_YELLOW, -1);
  init_pair(kCharging, COLOR_CYAN, -1);
  init_pair(kOk, COLOR_GREEN, -1);
  init_pair(kAlert, COLOR_WHITE, COLOR_RED);
}

attr_t attributes(Style style, bool colour) {
  if (!colour) {
    switch (style) {
    case Style::Title:
    case Style::Alert:
      return A_REVERSE;
    case Style::Silent:
    case Style::Timeout:
    case Style::Battery:
      return A_BOLD; // the three that need someone to act
    case Style::Dim:
      return A_DIM;
    default:
      return A_NORMAL;
    }
  }
  switch (style) {
  case Style::Title:
    return A_REVERSE;
  case Style::Alert:
    return COLOR_PAIR(kAlert) | A_BOLD;
  case Style::Dim:
    return A_DIM;
  case Style::Silent:
    return COLOR_PAIR(kSilent) | A_BOLD;
  case Style::Timeout:
    return COLOR_PAIR(kTimeout) | A_BOLD;
  case Style::Battery:
    return COLOR_PAIR(kBattery) | A_BOLD;
  case Style::Weak:
    return COLOR_PAIR(kWeak);
  case Style::Charging:
    return COLOR_PAIR(kCharging);
  case Style::Ok:
    return COLOR_PAIR(kOk);
  case Style::Plain:
  case Style::Unknown:
    break;
  }
  return A_NORMAL;
}

// Home and End come in several forms, and a terminal inside tmux or screen often sends another one
// than its TERM's description says (tmux sends ESC [1~ and ESC [4~ under TERM=xterm-256color).
// Known forms the terminal description lacks are added, so that the keys work anyway.
void knowHomeAndEnd() {
  const char *const home[] = {"\033[1~", "\033[7~", "\033[H", "\033OH"};
  const char *const end[] = {"\033[4~", "\033[8~", "\033[F", "\033OF"};
  for (const char *sequence : home) {
    if (key_defined(sequence) == 0) {
      define_key(sequence, KEY_HOME);
    }
  }
  for (const char *sequence : end) {
    if (key_defined(sequence) == 0) {
      define_key(sequence, KEY_END);
    }
  }
}

Key keyOf(int ch) {
  switch (ch) {
  case 'q':
  case 'Q':
    return Key::Quit;
  case 's':
  case 'S':
    return Key::Sort;
  case KEY_UP:
  case 'k':
    return Key::Up;
  case KEY_DOWN:
  case 'j':
    return Key::Down;
  case KEY_PPAGE:
    return Key::PageUp;
  case KEY_NPAGE:
  case ' ':
    return Key::PageDown;
  case KEY_HOME:
  case 'g':
    return Key::Home;
  case KEY_END:
  case 'G':
    return Key::End;
  case 'h':
  case 'H':
  case '?':
    return Key::Help;
  case 'E': // capitals only: the emergency stop is not a key to meet by accident
    return Key::EstopEngage;
  case 'R':
    return Key::EstopRelease;
  default:
    return Key::Other;
  }
}

} // namespace

TerminalScreen::~TerminalScreen() {
  close();
}

bool TerminalScreen::open(std::string &error) {
  if (curses_ != nullptr) {
    return true;
  }
  const char *term = std::getenv("TERM");
  const std::string named = std::string("TERM=") + (term != nullptr ? term : "");
  if (!canPlaceCursor()) {
    // A dumb terminal would show the first screen and never a change after it.
    error = "cannot use the terminal (" + named + ": it cannot move the cursor)";
    return false;
  }
  // The screen draws through a copy of standard output, so that lines the library or anything else
  // in the process prints meanwhile can be kept off it.
  const int copy = dup(STDOUT_FILENO);
  FILE *terminal = copy >= 0 ? fdopen(copy, "w") : nullptr;
  if (terminal == nullptr) {
    if (copy >= 0) {
      ::close(copy);
    }
    error = "cannot use the terminal (no copy of standard output)";
    return false;
  }
  fcntl(copy, F_SETFD, FD_CLOEXEC);
  // newterm, not initscr: initscr ends the program on a terminal it does not know.
  SCREEN *screen = newterm(nullptr, terminal, stdin);
  if (screen == nullptr) {
    std::fclose(terminal);
    error = "cannot use the terminal (" + named + ")";
    return false;
  }
  set_term(screen);
  curses_ = new Curses{screen, false, terminal, -1, -1, {}, -1, -1};
  silenceOutput();
  cbreak(); // Ctrl-C and Ctrl-Z keep their meaning
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  knowHomeAndEnd();
  curs_set(0);
  if (has_colors() && start_color() == OK) {
    initColours();
    curses_->colour = true;
  }
  return true;
}

// Standard output, and standard error when it is a terminal, go to /dev/null while the screen is up:
// a line printed there (the library's "send error!" without a base station) would scroll the
// screen away. What the screen shows instead is the base station's state in the header.
void TerminalScreen::silenceOutput() {
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) {
    return;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  curses_->savedOut = dup(STDOUT_FILENO);
  dup2(null, STDOUT_FILENO);
  if (isatty(STDERR_FILENO) != 0) {
    curses_->savedErr = dup(STDERR_FILENO);
    dup2(null, STDERR_FILENO);
  }
  ::close(null);
}

void TerminalScreen::restoreOutput() {
  std::fflush(stdout);
  std::fflush(stderr);
  for (auto [saved, fd] : {std::pair{&curses_->savedOut, STDOUT_FILENO}, std::pair{&curses_->savedErr, STDERR_FILENO}}) {
    if (*saved >= 0) {
      dup2(*saved, fd);
      ::close(*saved);
      *saved = -1;
    }
  }
}

void TerminalScreen::close() {
  if (curses_ == nullptr) {
    return;
  }
  endwin();
  delscreen(curses_->screen);
  std::fclose(curses_->terminal);
  restoreOutput();
  delete curses_;
  curses_ = nullptr;
}

void TerminalScreen::suspend() {
  if (curses_ != nullptr) {
    endwin();
    restoreOutput();
  }
}

void TerminalScreen::resume() {
  if (curses_ != nullptr) {
    silenceOutput();
    // The shell wrote on the terminal meanwhile: the next paint redraws every cell.
    clearok(curscr, TRUE);
    curses_->painted.clear();
  }
}

int TerminalScreen::width() const {
  return COLS;
}

int TerminalScreen::height() const {
  return LINES;
}

void TerminalScreen::paint(const Screen &screen) {
  if (screen.lines == curses_->painted && COLS == curses_->paintedWidth && LINES == curses_->paintedHeight) {
    return;
  }
  curses_->painted = screen.lines;
  curses_->paintedWidth = COLS;
  curses_->paintedHeight = LINES;
  werase(stdscr);
  for (size_t y = 0; y < screen.lines.size(); ++y) {
    int x = 0;
    for (const Piece &piece : screen.lines[y]) {
      int n = static_cast<int>(piece.text.size());
      // The bottom right cell stays empty: writing it would scroll some terminals.
      if (static_cast<int>(y) == LINES - 1 && x + n >= COLS) {
        n = COLS - 1 - x;
      }
      if (n <= 0) {
        break;
      }
      const attr_t attr = attributes(piece.style, curses_->colour);
      wattrset(stdscr, static_cast<int>(attr));
      mvwaddnstr(stdscr, static_cast<int>(y), x, piece.text.c_str(), n);
      x += n;
    }
  }
  wattrset(stdscr, A_NORMAL);
  wnoutrefresh(stdscr);
  doupdate();
}

std::vector<Key> TerminalScreen::readKeys(bool &resized) {
  std::vector<Key> keys;
  resized = false;
  for (int ch = wgetch(stdscr); ch != ERR; ch = wgetch(stdscr)) {
    if (ch == KEY_RESIZE) {
      resized = true;
    } else {
      keys.push_back(keyOf(ch));
    }
  }
  return keys;
}

} // namespace morvik::top
