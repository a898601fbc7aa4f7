// The whole screen as lines of styled text, from the latest snapshot and what the user chose:
// three header lines (connection and time; base station, exchanges and robots answering; the
// count of each state and the sort), the column titles, one row per robot, and a footer with the
// keys. Pure, so that the tests read exactly what the terminal will show.
#pragma once

#include <string>
#include <vector>

#include "robot-order.h"
#include "screen-text.h"
#include "snapshot.h"
#include "stream-status.h"

namespace morvik::top {

inline constexpr int kHeaderLines = 4; // three header lines and the column titles
inline constexpr int kFooterLines = 1;

struct ViewChoices {
  SortKey sort = SortKey::State;
  int scroll = 0; // the first robot row shown
  bool help = false;
};

struct ScreenInput {
  std::string source;                // the view's address, or what own mode runs
  const Snapshot *snapshot = nullptr; // null before the first one
  StreamStatus status;
  std::string clock; // local time, "HH:MM:SS"
  ViewChoices choices;
  int width = 80;
  int height = 24;
  std::string notice; // the emergency stop's news, shown in the footer while it lasts
};

struct Screen {
  std::vector<Line> lines; // at most `height`, each at most `width` characters
  int pageRows = 0;        // robot rows that fit
  int scroll = 0;          // the scroll position, kept within the rows
};

Screen layoutScreen(const ScreenInput &input);

// Robot rows that fit on a terminal of `height` lines.
int pageRowsFor(int height);

} // namespace morvik::top
