/*
 * Decides which columns a terminal has room for and writes the rows as styled pieces. The table
 * kColumns describes each column and how to make its cell; columnsFor() selects from it, and
 * titleLine() and robotLine() must get the same selection for titles and values to line up. fit()
 * brings each title and cell to its column's exact width. Nothing is kept between calls.
 */
#include "row-format.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <string_view>

namespace morvik::top {

// Stands outside the unnamed namespace because the header declares it there: callers hold pointers
// to columns without seeing the fields.
struct Column {
  std::string_view title;
  int width;
  bool right; // numbers align right
  int group; // 0: always shown; the extra columns come a whole group at a time
  // The cell's text (at most `width` characters) and its style.
  Piece (*cell)(const RobotRow &);
};

namespace {

constexpr int kGap = 1;       // spaces between columns
constexpr int kIndent = 1;    // before the first column
constexpr int kProximityWidth = 5;

std::string number(const std::optional<double> &value, const char *format) {
  if (!value) {
    return "-";
  }
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, format, *value);
  return buffer;
}

Piece plain(std::string text) {
  return {std::move(text), Style::Plain};
}

// The bounds check lets P7 show "-" for a robot with only five readings instead of reading past
// the end.
Piece proximityCell(const RobotRow &robot, size_t sensor) {
  if (sensor >= robot.proximity.size()) {
    return plain("-");
  }
  return plain(std::to_string(robot.proximity[sensor]));
}

// The table holds plain function pointers, which cannot carry a sensor number, so the number is a
// template argument.
template <size_t Sensor> Piece proximityN(const RobotRow &robot) {
  return proximityCell(robot, Sensor);
}

// The order here is the order on screen. Columns of one group must stand together, since
// columnsFor() finds a group's end by the first different number. The pointers it returns lead
// into this array, which lives as long as the program.
const Column kColumns[] = {
    {"ADDR", 5, true, 0, [](const RobotRow &r) { return plain(std::to_string(r.address)); }},
    {"STATE", 8, false, 0,
     [](const RobotRow &r) {
       // The row's own word is shown, not stateWord(), so a state known here only as Unknown can
       // still be read instead of "?".
       return Piece{r.stateWord.empty() ? std::string("-") : r.stateWord.substr(0, 8), styleOf(r.state)};
     }},
    {"LINK", 4, true, 0, [](const RobotRow &r) { return plain(formatLink(r)); }},
    {"SEEN", 6, true, 0, [](const RobotRow &r) { return plain(formatAge(r)); }},
    {"BATTERY", 8, false, 0, [](const RobotRow &r) { return plain(formatBattery(r)); }},
    {"LEFT", 4, true, 0,
     [](const RobotRow &r) { return plain(formatSpeed(r.speed ? std::optional((*r.speed)[0]) : std::nullopt)); }},
    {"RIGHT", 5, true, 0,
     [](const RobotRow &r) { return plain(formatSpeed(r.speed ? std::optional((*r.speed)[1]) : std::nullopt)); }},
    {"PROX", 5, true, 0, [](const RobotRow &r) { return plain(formatCount(r.proximityMax, 5)); }},
    {"TIMEOUT", 7, false, 0,
     [](const RobotRow &r) { return r.timedOut ? Piece{"stopped", Style::Timeout} : plain(""); }},
    // The extra columns, in the order a wider terminal gets them.
    {"MISSED", 7, true, 1, [](const RobotRow &r) { return plain(formatCount(r.missedReplies, 7)); }},
    {"X mm", 6, true, 2, [](const RobotRow &r) { return plain(number(r.x, "%.0f")); }},
    {"Y mm", 6, true, 2, [](const RobotRow &r) { return plain(number(r.y, "%.0f")); }},
    {"HEAD", 5, true, 2, [](const RobotRow &r) { return plain(number(r.heading, "%.0f")); }},
    {"P0", kProximityWidth, true, 3, proximityN<0>},
    {"P1", kProximityWidth, true, 3, proximityN<1>},
    {"P2", kProximityWidth, true, 3, proximityN<2>},
    {"P3", kProximityWidth, true, 3, proximityN<3>},
    {"P4", kProximityWidth, true, 3, proximityN<4>},
    {"P5", kProximityWidth, true, 3, proximityN<5>},
    {"P6", kProximityWidth, true, 3, proximityN<6>},
    {"P7", kProximityWidth, true, 3, proximityN<7>},
};

// Cutting comes before padding, so the unsigned subtraction cannot wrap round. "78%" at width 8
// gets five spaces, in front when `right` is set.
std::string fit(std::string_view text, int width, bool right) {
  std::string cell(text.substr(0, static_cast<size_t>(width)));
  const std::string pad(static_cast<size_t>(width) - cell.size(), ' ');
  return right ? pad + cell : cell + pad;
}

// Neighbours of one style become one piece, so a row splits only where the style changes.
void append(Line &line, Piece piece) {
  if (!line.empty() && line.back().style == piece.style) {
    line.back().text += piece.text;
  } else {
    line.push_back(std::move(piece));
  }
}

} // namespace

std::vector<const Column *> columnsFor(int width) {
  std::vector<const Column *> columns;
  // Each column below counts a gap in front of it; the first has the indent instead, so one gap is
  // taken off here.
  int used = kIndent - kGap;
  const Column *const end = std::end(kColumns);
  for (const Column *column = std::begin(kColumns); column != end;) {
    const Column *groupEnd = column + 1;
    int needed = kGap + column->width;
    // An extra group is measured whole before any of it is added; a group 0 column stands alone.
    while (column->group != 0 && groupEnd != end && groupEnd->group == column->group) {
      needed += kGap + groupEnd->width;
      ++groupEnd;
    }
    // The group 0 columns take 61 characters, MISSED makes it 69, the position 89 and P0 to P7
    // 137. A terminal of 80 therefore gets MISSED and no more.
    if (column->group != 0 && used + needed > width) {
      break; // the extras come in order: none after the first group that does not fit
    }
    for (; column != groupEnd; ++column) {
      columns.push_back(column);
    }
    used += needed;
  }
  return columns;
}

int rowWidth(const std::vector<const Column *> &columns) {
  int width = kIndent - kGap;
  for (const Column *column : columns) {
    width += kGap + column->width;
  }
  return width;
}

Line titleLine(const std::vector<const Column *> &columns) {
  std::string text(kIndent, ' ');
  for (size_t i = 0; i < columns.size(); ++i) {
    text += fit(columns[i]->title, columns[i]->width, columns[i]->right);
    if (i + 1 < columns.size()) {
      text += std::string(kGap, ' ');
    }
  }
  return {{text, Style::Title}};
}

Line robotLine(const RobotRow &robot, const std::vector<const Column *> &columns) {
  Line line;
  append(line, plain(std::string(kIndent, ' ')));
  for (size_t i = 0; i < columns.size(); ++i) {
    Piece piece = columns[i]->cell(robot);
    piece.text = fit(piece.text, columns[i]->width, columns[i]->right);
    append(line, std::move(piece));
    if (i + 1 < columns.size()) {
      append(line, plain(std::string(kGap, ' ')));
    }
  }
  return line;
}

std::string formatAge(const RobotRow &robot) {
  if (!robot.lastReplyAgeMs) {
    // Without an age, lastReplyKnown decides between "never", a known lack of replies, and "-",
    // nothing known.
    return robot.lastReplyKnown ? "never" : "-";
  }
  const int64_t ms = *robot.lastReplyAgeMs;
  char buffer[32];
  // Times are cut, not rounded: 9999 ms reads "9.9s" and 725000 ms "12m05s". Forms like "59m59s"
  // just fill the six characters of SEEN.
  if (ms < 10'000) {
    std::snprintf(buffer, sizeof buffer, "%lld.%llds", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000 / 100));
  } else if (ms < 60'000) {
    std::snprintf(buffer, sizeof buffer, "%llds", static_cast<long long>(ms / 1000));
  } else if (ms < 3'600'000) {
    std::snprintf(buffer, sizeof buffer, "%lldm%02llds", static_cast<long long>(ms / 60'000),
                  static_cast<long long>(ms / 1000 % 60));
  } else if (ms < 100LL * 3'600'000) {
    std::snprintf(buffer, sizeof buffer, "%lldh%02lldm", static_cast<long long>(ms / 3'600'000),
                  static_cast<long long>(ms / 60'000 % 60));
  } else {
    return ">99h";
  }
  return buffer;
}

std::string formatLink(const RobotRow &robot) {
  // Rounded down: a link at 79.6 % is weak, and must not read 80 %.
  return robot.linkQuality ? std::to_string(static_cast<int>(std::floor(*robot.linkQuality))) + "%" : "-";
}

// A full battery on the charger, "100% chg", fills the eight characters of BATTERY exactly; fit()
// would cut a longer suffix.
std::string formatBattery(const RobotRow &robot) {
  std::string text = robot.batteryPercent ? std::to_string(*robot.batteryPercent) + "%" : "-";
  if (robot.charging) {
    text += " chg";
  }
  return text;
}

std::string formatSpeed(const std::optional<int32_t> &speed) {
  if (!speed) {
    return "-";
  }
  return *speed > 0 ? "+" + std::to_string(*speed) : std::to_string(*speed);
}

std::string formatCount(const std::optional<int32_t> &count, int width) {
  if (!count) {
    return "-";
  }
  std::string text = std::to_string(*count);
  // Left alone, fit() would drop the last digits and leave a believable but smaller number: 123456
  // at width 5 would read 12345, not 9999+.
  if (static_cast<int>(text.size()) > width) {
    // 10^(width-1) - 1 and a "+": the most that fits, marked as more.
    text = std::string(static_cast<size_t>(width - 1), '9') + "+";
  }
  return text;
}

} // namespace morvik::top
