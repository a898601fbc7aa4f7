/*
 * Builds a frame from top to bottom: the helpers return styled lines, and layoutScreen() stacks
 * them, fills the space above the footer and cuts the result to the terminal. The scroll position
 * is settled first, since it decides both the robot rows drawn and the numbers in the footer.
 * Nothing is kept between calls: the corrected scroll and the page size go back to the caller in
 * Screen. Widths are counted as bytes of text, one column each.
 */
#include "screen-layout.h"

#include <morvik-link.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

#include "row-format.h"

namespace morvik::top {

namespace {

std::string baseStationWord(int32_t state) {
  switch (state) {
  case MORVIK_BASE_STATION_OPEN:
    return "open";
  case MORVIK_BASE_STATION_NOT_OPENED:
    return "not opened";
  case MORVIK_BASE_STATION_LOST:
    return "lost";
  // A state without a word here is shown as its number.
  default:
    return std::to_string(state);
  }
}

// "1:02.3": minutes and seconds to a tenth.
std::string replayClock(int64_t us) {
  // Whole tenths, rounded down, with a negative time taken as 0. 62,300,000 us is 623 tenths: 623
  // / 600 = 1 minute, 62 % 60 = 2 seconds, 3 tenths.
  const int64_t tenths = std::max<int64_t>(us, 0) / 100'000;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%lld:%02lld.%lld", static_cast<long long>(tenths / 600),
                static_cast<long long>(tenths / 10 % 60), static_cast<long long>(tenths % 10));
  return buffer;
}

std::string modeText(const Snapshot &snapshot) {
  // A replay whose position was not sent falls through to the bare mode word.
  if (snapshot.mode == "replay" && snapshot.replay) {
    const ReplayPosition &r = *snapshot.replay;
    char speed[32];
    std::snprintf(speed, sizeof speed, "%g", r.speed);
    return "replay " + replayClock(r.timeUs) + " of " + replayClock(r.durationUs) +
           (r.playing ? " playing x" + std::string(speed) : " paused");
  }
  return snapshot.mode;
}

// Cuts a line to `width` characters, piece by piece.
void clip(Line &line, int width) {
  // A negative width, which withRightEdge() can pass on a narrow terminal, counts as 0 and empties
  // the line. With room for 10, pieces of 6 and 8 characters become 6 and 4, and later pieces are
  // dropped.
  size_t room = static_cast<size_t>(std::max(width, 0));
  Line clipped;
  for (Piece &piece : line) {
    if (room == 0) {
      break;
    }
    if (piece.text.size() > room) {
      piece.text.resize(room);
    }
    room -= piece.text.size();
    clipped.push_back(std::move(piece));
  }
  line = std::move(clipped);
}

size_t textLength(const Line &line) {
  size_t n = 0;
  for (const Piece &piece : line) {
    n += piece.text.size();
  }
  return n;
}

// `left`, cut where needed, and `right` at the right edge: the right part stays when the rest is cut.
Line withRightEdge(Line left, const std::string &right, int width) {
  // The extra one is the space that keeps the two parts apart. At width 80 with an 8-character
  // clock, `left` may take 71; if it uses 30, the padding is 80 - 30 - 8 = 42 spaces.
  const int rightRoom = static_cast<int>(right.size()) + 1;
  clip(left, width - rightRoom);
  const size_t used = textLength(left);
  // False when the terminal is too narrow for even the right part and its space; `left` is then
  // already cut to nothing and the line stays empty.
  if (static_cast<int>(used) + rightRoom <= width) {
    left.push_back({std::string(static_cast<size_t>(width) - used - right.size(), ' ') + right, Style::Plain});
  }
  return left;
}

// The connection or the mode, the view's address and, at the right edge, the time. The status
// comes first so that a narrow terminal cuts the address, never the news that the stream is gone.
Line connectionLine(const ScreenInput &in) {
  Line left{{"morvik-top  ", Style::Plain}};
  switch (in.status.phase) {
  case StreamStatus::Phase::Live:
    left.push_back({in.snapshot != nullptr ? modeText(*in.snapshot) : "live", Style::Plain});
    break;
  case StreamStatus::Phase::Connecting:
    if (in.status.reason.empty()) {
      left.push_back({"connecting", Style::Plain});
    } else {
      left.push_back({"cannot reach the view (" + in.status.reason + "), retrying", Style::Alert});
    }
    break;
  case StreamStatus::Phase::Lost:
    left.push_back({"stream lost at " + in.status.since +
                        (in.status.reason.empty() ? "" : " (" + in.status.reason + ")") + ", reconnecting",
                    Style::Alert});
    break;
  }
  // The address whole or not at all: a cut one ("htt") says nothing.
  const std::string source = "  " + in.source;
  // Counts the same room as withRightEdge(), clock plus one space, so an address let in here is
  // not cut there. The width is raised to 0 before the cast, as a negative one would turn into a
  // huge size.
  if (textLength(left) + source.size() + in.clock.size() + 1 <= static_cast<size_t>(std::max(in.width, 0))) {
    left.push_back({source, Style::Plain});
  }
  return withRightEdge(std::move(left), in.clock, in.width);
}

Line swarmLine(const Snapshot *snapshot) {
  if (snapshot == nullptr) {
    return {{"base station -   exchanges/s -   answering -", Style::Plain}};
  }
  Line line{{"base station ", Style::Plain}};
  if (snapshot->baseStation) {
    // Not opened (none found, no permission) or lost (unplugged): no robot can answer.
    line.push_back({baseStationWord(*snapshot->baseStation), *snapshot->baseStation != MORVIK_BASE_STATION_OPEN ? Style::Alert : Style::Plain});
  } else {
    line.push_back({"-", Style::Plain});
  }
  char rate[32] = "-";
  if (snapshot->exchangesPerS) {
    std::snprintf(rate, sizeof rate, "%.0f", *snapshot->exchangesPerS);
  }
  // Without a registered count from the view, the number of robot rows stands in for it.
  const int32_t registered = snapshot->registered.value_or(static_cast<int32_t>(snapshot->robots.size()));
  const std::string answering = snapshot->answering ? std::to_string(*snapshot->answering) : "-";
  line.push_back({"   exchanges/s " + std::string(rate) + "   answering " + answering + " of " +
                      std::to_string(registered) + " registered",
                  Style::Plain});
  return line;
}

Line stateCountLine(const Snapshot *snapshot, SortKey sort, int width) {
  // One slot per known state, indexed by severity rank, and a last one for Unknown, which ranks
  // after them.
  std::array<int, kKnownStates.size() + 1> counts{};
  if (snapshot != nullptr) {
    for (const RobotRow &robot : snapshot->robots) {
      ++counts[static_cast<size_t>(severityRank(robot.state))];
    }
  }
  // Each state's word and count stay together: a narrow terminal gets them closer together first,
  // then drops whole ones from the end, rather than show a word without its count or a count cut
  // short. The sort keeps the right edge while one fits beside it.
  const std::string sortText = "sort: " + std::string(sortKeyName(sort));
  std::vector<Line> pairs;
  for (RobotState state : kKnownStates) {
    const int count = counts[static_cast<size_t>(severityRank(state))];
    pairs.push_back({{std::string(stateWord(state)) + " ", Style::Plain},
                     {std::to_string(count), count > 0 ? styleOf(state) : Style::Plain}});
  }
  if (const int unknown = counts.back(); unknown > 0) {
    pairs.push_back({{"other " + std::to_string(unknown), Style::Unknown}});
  }
  // The room left of the sort text and its separating space, the same sum withRightEdge() makes,
  // so that it does not cut a pair chosen here.
  const size_t withSort = static_cast<size_t>(std::max(width - static_cast<int>(sortText.size()) - 1, 0));
  const size_t alone = static_cast<size_t>(std::max(width, 0));
  // Joins pairs from the front until the next one, with its gap, would pass `room`. The result is
  // empty when not even the first pair fits.
  auto joined = [&](const std::string &gap, size_t room) {
    Line line;
    size_t used = 0;
    for (const Line &pair : pairs) {
      const size_t length = textLength(pair) + (line.empty() ? 0 : gap.size());
      if (used + length > room) {
        break;
      }
      if (!line.empty()) {
        line.push_back({gap, Style::Plain});
      }
      line.insert(line.end(), pair.begin(), pair.end());
      used += length;
    }
    return line;
  };
  for (const char *gap : {"  ", " "}) {
    // Joining again without a limit gives the full length; equal lengths mean that no pair was
    // dropped. The wide gap is tried first, then the narrow one.
    if (Line line = joined(gap, withSort); textLength(line) == textLength(joined(gap, SIZE_MAX))) {
      return withRightEdge(std::move(line), sortText, width);
    }
  }
  Line line = joined(" ", withSort);
  // Not one pair fits beside the sort, so the sort gives way and the pairs get the whole width.
  if (line.empty()) {
    return joined(" ", alone);
  }
  return withRightEdge(std::move(line), sortText, width);
}

Line padded(Line line, int width) {
  const size_t used = textLength(line);
  // The spaces join the last piece and so take its style, which carries that style to the right
  // edge. A line without pieces has none to extend and is left alone.
  if (static_cast<int>(used) < width && !line.empty()) {
    line.back().text += std::string(static_cast<size_t>(width) - used, ' ');
  }
  return line;
}

std::vector<Line> helpLines(SortKey sort) {
  const char *const keys[] = {
      " Keys",
      "   q           quit",
      "   s           next order of the rows: state, address, battery, link",
      "   Up, Down    scroll one row",
      "   PgUp, PgDn  scroll one page",
      "   Home, End   the first and the last rows",
      "   h           this help; h again goes back to the robots",
      "   E, R        on a DDS view: engage, release every bridge's emergency stop",
      "",
      " States, worst first (as the view judges them)",
  };
  std::vector<Line> lines;
  for (const char *text : keys) {
    lines.push_back({{text, Style::Plain}});
  }
  // Matched to kKnownStates by index: a state added or moved there needs its meaning added or
  // moved here too.
  const char *const meanings[] = {
      "no reply with data for a second or more, or never",
      "stopped by the command timeout",
      "battery below 15 %",
      "link quality below 80 %",
      "on its charger",
      "none of the above",
  };
  for (size_t i = 0; i < kKnownStates.size(); ++i) {
    std::string word(stateWord(kKnownStates[i]));
    // Pads a shorter word with spaces, and would cut a longer one, so that the meanings line up.
    word.resize(10, ' ');
    lines.push_back({{"   ", Style::Plain}, {word, styleOf(kKnownStates[i])}, {meanings[i], Style::Plain}});
  }
  lines.push_back({{"", Style::Plain}});
  lines.push_back({{" Rows are now sorted by " + std::string(sortKeyName(sort)) + ".", Style::Plain}});
  return lines;
}

Line footerLine(int first, int last, int total, bool help) {
  std::string text;
  if (help) {
    text = " h back to the robots  q quit";
  } else {
    text = total == 0 ? " no robots" : " rows " + std::to_string(first) + "-" + std::to_string(last) + " of " + std::to_string(total);
    text += "   q quit  s sort  arrows PgUp PgDn scroll  h help";
  }
  return {{text, Style::Plain}};
}

} // namespace

int pageRowsFor(int height) {
  // A 24-line terminal has 24 - 4 - 1 = 19 rows for robots; one of five lines or fewer has 0.
  return std::max(0, height - kHeaderLines - kFooterLines);
}

Screen layoutScreen(const ScreenInput &in) {
  Screen screen;
  screen.pageRows = pageRowsFor(in.height);
  const Snapshot *snapshot = in.snapshot;
  std::vector<RobotRow> robots;
  if (snapshot != nullptr) {
    // A copy, because sorting works in place and the caller's snapshot is const.
    robots = snapshot->robots;
    sortRobots(robots, in.choices.sort);
  }
  const int total = static_cast<int>(robots.size());
  // Keeps the last page full: 100 robots with 19 rows to a page allow a scroll of 0 to 81. When
  // all robots fit, the upper bound is 0, so a scroll left over from a longer list is corrected
  // too.
  screen.scroll = std::clamp(in.choices.scroll, 0, std::max(0, total - screen.pageRows));

  std::vector<Line> lines;
  // Connecting counts as stale as well as Lost. The connection line and the titles are not dimmed,
  // so the alert about the stream keeps its colour.
  const bool stale = in.status.phase != StreamStatus::Phase::Live;
  // The last values known, not the robots' present ones.
  auto dimmed = [stale](Line line) {
    for (Piece &piece : line) {
      piece.style = stale ? Style::Dim : piece.style;
    }
    return line;
  };
  lines.push_back(connectionLine(in));
  lines.push_back(dimmed(swarmLine(snapshot)));
  lines.push_back(dimmed(stateCountLine(snapshot, in.choices.sort, in.width)));
  // The titles and the robot rows must share this one choice of columns to stay aligned.
  const auto columns = columnsFor(in.width);
  lines.push_back(padded(titleLine(columns), in.width));

  int shown = 0;
  if (in.choices.help) {
    for (Line &line : helpLines(in.choices.sort)) {
      // Help is cut at the page size like the robot rows, which leaves the footer its line.
      // `shown` may end one too high here, but the help footer does not use it.
      if (shown++ == screen.pageRows) {
        break;
      }
      lines.push_back(std::move(line));
    }
  } else {
    for (int i = screen.scroll; i < total && shown < screen.pageRows; ++i, ++shown) {
      lines.push_back(dimmed(robotLine(robots[static_cast<size_t>(i)], columns)));
    }
  }
  // The footer sits on the last line, however few rows there are.
  while (static_cast<int>(lines.size()) < in.height - kFooterLines) {
    lines.push_back({});
  }
  // Scroll counts from 0 and the footer from 1: scroll 81 with 19 rows shown reads "rows 82-100 of
  // 100". A notice takes the place of the keys until it is empty again.
  lines.push_back(in.notice.empty() ? footerLine(screen.scroll + 1, screen.scroll + shown, total, in.choices.help)
                                    : Line{{" " + in.notice, Style::Alert}});

  // The header and footer are added whatever the height, so under five lines there are too many;
  // the cut takes them from the bottom, footer first.
  if (static_cast<int>(lines.size()) > in.height) {
    lines.resize(static_cast<size_t>(std::max(in.height, 0)));
  }
  // The last pass holds every line to the width, including robot rows, help and notices, which
  // were built without a check against it.
  for (Line &line : lines) {
    clip(line, in.width);
  }
  screen.lines = std::move(lines);
  return screen;
}

} // namespace morvik::top
