// What the screen is made of, before any terminal sees it: lines of styled pieces of text. The
// terminal maps each style to a colour where it has colours, and to an attribute (bold, reverse)
// where it has not, so the words carry the meaning on any terminal.
#pragma once

#include <string>
#include <vector>

#include "robot-state.h"

namespace morvik::top {

enum class Style {
  Plain,
  Title,  // the column titles: reverse video, as top has them
  Alert,  // the stream is gone, the base station is lost
  Dim,    // values from a snapshot that is no longer fresh
  Silent, // one per state word
  Timeout,
  Battery,
  Weak,
  Charging,
  Ok,
  Unknown,
};

Style styleOf(RobotState state);

struct Piece {
  std::string text;
  Style style = Style::Plain;
  bool operator==(const Piece &) const = default;
};

using Line = std::vector<Piece>;

// The text of a line without its styles (what a test, or a terminal without attributes, sees).
std::string plainText(const Line &line);

} // namespace morvik::top
