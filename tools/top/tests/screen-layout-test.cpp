// The whole screen at 80x24 and larger: the header, the rows worst first, the footer, scrolling,
// a lost stream, the help, and terminals too small for all of it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "screen-layout.h"

namespace morvik::top {
namespace {

// A row with plausible readings for the given state. A silent robot keeps lastReplyKnown true but
// gets no age, which is how a robot that never answered is told from a view that does not report
// ages; its row then shows "never".
RobotRow robot(int32_t address, RobotState state) {
  RobotRow r;
  r.address = address;
  r.state = state;
  r.stateWord = std::string(stateWord(state));
  // The one figure below 100 puts the weak robot first when the rows are sorted by link.
  r.linkQuality = state == RobotState::Weak ? 55.0 : 100.0;
  r.batteryPercent = 70;
  r.lastReplyKnown = true;
  if (state != RobotState::Silent) {
    r.lastReplyAgeMs = 4;
  }
  return r;
}

// Twelve robots: 3003 silent, 3005 charging, 3007 weak, the rest ok.
Snapshot twelve() {
  Snapshot s;
  s.baseStation = 0;
  s.exchangesPerS = 250.4;
  s.registered = 12;
  s.answering = 11;
  // The three exceptions leave nine robots ok, the "ok 9" expected in the header.
  for (int32_t a = 3000; a < 3012; ++a) {
    s.robots.push_back(robot(a, a == 3003 ? RobotState::Silent
                                : a == 3005 ? RobotState::Charging
                                : a == 3007 ? RobotState::Weak
                                            : RobotState::Ok));
  }
  return s;
}

// Robots in one state with rising addresses, so row i holds address 3000 + i whatever the state
// sort does first. The scrolling cases count on this.
Snapshot many(int n) {
  Snapshot s;
  for (int32_t a = 0; a < n; ++a) {
    s.robots.push_back(robot(3000 + a, RobotState::Ok));
  }
  return s;
}

// A live screen with the default choices, which a test then changes. The input holds the pointer
// it is given, so the snapshot must live until the layout is done; nullptr stands for no snapshot
// received yet.
ScreenInput input(const Snapshot *snapshot, int width = 80, int height = 24) {
  ScreenInput in;
  in.source = "http://127.0.0.1:8080/";
  in.snapshot = snapshot;
  in.status.phase = StreamStatus::Phase::Live;
  in.clock = "12:34:56";
  in.width = width;
  in.height = height;
  return in;
}

// Drops the styles, so that wording and columns can be checked apart from colour.
std::vector<std::string> texts(const Screen &screen) {
  std::vector<std::string> lines;
  for (const Line &line : screen.lines) {
    lines.push_back(plainText(line));
  }
  return lines;
}

// The address at the start of each robot row.
std::vector<int> rowAddresses(const Screen &screen) {
  std::vector<int> addresses;
  const auto lines = texts(screen);
  // The footer is added to i rather than taken from the size, which is unsigned and would wrap on
  // a screen shorter than the footer. Blank lines are the filler below the last robot. stoi()
  // skips leading spaces, stops after the address and throws on a line without a number, so this
  // suits robot rows but not the help.
  for (size_t i = kHeaderLines; i + kFooterLines < lines.size(); ++i) {
    if (!lines[i].empty()) {
      addresses.push_back(std::stoi(lines[i]));
    }
  }
  return addresses;
}

TEST(ScreenLayout, TwelveRobotsAtEightyByTwentyFour) {
  const Snapshot s = twelve();
  const Screen screen = layoutScreen(input(&s));
  const auto lines = texts(screen);
  ASSERT_EQ(lines.size(), 24u);
  for (const std::string &line : lines) {
    EXPECT_LE(line.size(), 80u) << line;
  }
  // rfind(text, 0) == 0 means "starts with": searching back from position 0 can match at that
  // position alone.
  EXPECT_EQ(lines[0].rfind("morvik-top  live  http://127.0.0.1:8080/", 0), 0u) << lines[0];
  EXPECT_EQ(lines[0].size(), 80u); // the clock at the right edge
  // The clock has 8 characters, so at 80 columns it starts at 80 - 8 = 72.
  EXPECT_EQ(lines[0].substr(72), "12:34:56");
  EXPECT_EQ(lines[1], "base station open   exchanges/s 250   answering 11 of 12 registered");
  EXPECT_EQ(lines[2].rfind("silent 1  timeout 0  battery 0  weak 1  charging 1  ok 9   ", 0), 0u) << lines[2];
  // The 12 characters include the space before "sort", which shows that the sort ends at the right
  // edge without touching the counts.
  EXPECT_EQ(lines[2].substr(80 - 12), " sort: state") << lines[2];
  EXPECT_NE(lines[3].find("ADDR STATE"), std::string::npos);
  // The silent, weak and charging robots come first, in that order, then the ok ones by address.
  EXPECT_EQ(rowAddresses(screen), (std::vector<int>{3003, 3007, 3005, 3000, 3001, 3002, 3004, 3006, 3008, 3009, 3010, 3011}));
  EXPECT_NE(lines[4].find("silent"), std::string::npos);
  EXPECT_NE(lines[4].find("never"), std::string::npos);
  EXPECT_EQ(lines[23].rfind(" rows 1-12 of 12", 0), 0u) << lines[23];
  EXPECT_NE(lines[23].find("h help"), std::string::npos);
  // 24 lines less 4 of header and 1 of footer.
  EXPECT_EQ(screen.pageRows, 19);
}

TEST(ScreenLayout, TheStateCountsAndWordsCarryTheirStyles) {
  const Snapshot s = twelve();
  const Screen screen = layoutScreen(input(&s));
  // The silent row's state word, and the silent count in the header.
  bool rowStyled = false;
  for (const Piece &piece : screen.lines[4]) {
    rowStyled = rowStyled || (piece.style == Style::Silent && piece.text.find("silent") == 0);
  }
  EXPECT_TRUE(rowStyled);
  bool countStyled = false;
  bool zeroPlain = true;
  for (const Piece &piece : screen.lines[2]) {
    countStyled = countStyled || (piece.style == Style::Silent && piece.text == "1");
    // No robot in this snapshot is timed out, so a single piece in the Timeout style would mean
    // that a zero was coloured.
    zeroPlain = zeroPlain && !(piece.style == Style::Timeout);
  }
  EXPECT_TRUE(countStyled);
  EXPECT_TRUE(zeroPlain) << "a count of 0 is not an alarm";
}

// Robots in states this morvik-top does not know (a newer view's) are counted too, and the sort
// stays readable at the right edge however long the counts grow.
TEST(ScreenLayout, TheSortStaysVisibleWhenTheCountsAreLong) {
  Snapshot s = many(100);
  for (RobotRow &r : s.robots) {
    r.stateWord = "sleeping";
    r.state = RobotState::Unknown;
  }
  ScreenInput in = input(&s);
  in.choices.sort = SortKey::Address;
  const std::string counts = plainText(layoutScreen(in).lines[2]);
  // With two spaces between them the seven counts take 67 columns, and the 13 of "sort: address"
  // would fill the line with no gap. With one space they take 61, which leaves 6 columns between
  // the counts and the sort. At 200 columns the wider spacing is back.
  EXPECT_EQ(counts.size(), 80u);
  EXPECT_EQ(counts.substr(80 - 13), "sort: address") << counts;
  EXPECT_EQ(counts.rfind("silent 0 timeout 0", 0), 0u) << counts;
  EXPECT_NE(counts.find(" other 100 "), std::string::npos) << "closer together, every count whole: " << counts;
  in.width = 200;
  EXPECT_NE(plainText(layoutScreen(in).lines[2]).find("ok 0  other 100 "), std::string::npos);
}

TEST(ScreenLayout, TheSortOrderIsTheChosenOne) {
  const Snapshot s = twelve();
  ScreenInput in = input(&s);
  in.choices.sort = SortKey::Link;
  const Screen screen = layoutScreen(in);
  // 3007 has a link quality of 55 and the others 100, so the worst link comes first.
  EXPECT_EQ(rowAddresses(screen).front(), 3007);
  EXPECT_NE(texts(screen)[2].find("sort: link"), std::string::npos);
  EXPECT_EQ(s.robots.front().address, 3000) << "the snapshot itself stays in the view's order";
}

// One scroll request and what must come of it. `scroll` is the offset asked for, `clamped` the one
// the layout reports back, and `footer` the start of the last line, whose row numbers count from
// 1.
struct Scroll {
  int robots, height, scroll;
  int first, last; // addresses of the first and last row shown
  int clamped;
  const char *footer;
};

TEST(ScreenLayout, ScrollsWithinTheRows) {
  const Scroll cases[] = {
      {100, 24, 0, 3000, 3018, 0, " rows 1-19 of 100"},
      {100, 24, 19, 3019, 3037, 19, " rows 20-38 of 100"},
      {100, 24, 81, 3081, 3099, 81, " rows 82-100 of 100"},
      {100, 24, 500, 3081, 3099, 81, " rows 82-100 of 100"}, // past the end: the last page
      {100, 24, -3, 3000, 3018, 0, " rows 1-19 of 100"},
      {100, 60, 90, 3045, 3099, 45, " rows 46-100 of 100"},
      {12, 24, 5, 3000, 3011, 0, " rows 1-12 of 12"}, // everything fits: no scrolling
  };
  // A page has height - 5 rows and the largest offset is robots minus page, never below 0. For 100
  // robots that is 100 - 19 = 81 at 24 lines and 100 - 55 = 45 at 60 lines, so a request for 90
  // there becomes 45 and shows rows 46 to 100.
  for (const Scroll &c : cases) {
    const Snapshot s = many(c.robots);
    ScreenInput in = input(&s, 80, c.height);
    in.choices.scroll = c.scroll;
    const Screen screen = layoutScreen(in);
    const auto addresses = rowAddresses(screen);
    // Stops the test here, because front() and back() of an empty vector are undefined.
    ASSERT_FALSE(addresses.empty());
    EXPECT_EQ(addresses.front(), c.first) << c.scroll;
    EXPECT_EQ(addresses.back(), c.last) << c.scroll;
    EXPECT_EQ(screen.scroll, c.clamped);
    EXPECT_EQ(texts(screen).back().rfind(c.footer, 0), 0u) << texts(screen).back();
    EXPECT_EQ(static_cast<int>(screen.lines.size()), c.height);
  }
}

TEST(ScreenLayout, ALostStreamIsOnTheHeaderLineAndTheRowsAreDimmed) {
  const Snapshot s = twelve();
  ScreenInput in = input(&s);
  in.status = {StreamStatus::Phase::Lost, "cannot connect", "12:30:01"};
  const Screen screen = layoutScreen(in);
  const std::string header = plainText(screen.lines[0]);
  EXPECT_EQ(header.rfind("morvik-top  stream lost at 12:30:01 (cannot connect), reconnecting", 0), 0u) << header;
  EXPECT_EQ(header.substr(72), "12:34:56");
  bool alert = false;
  for (const Piece &piece : screen.lines[0]) {
    // The alert must sit on the piece that begins with the message, not merely somewhere on the
    // line.
    alert = alert || (piece.style == Style::Alert && piece.text.find("stream lost") == 0);
  }
  EXPECT_TRUE(alert);
  // Here a row's own state colour must give way to Dim, the silent and weak rows included, because
  // the values shown are old.
  for (size_t i = kHeaderLines; i < kHeaderLines + 12; ++i) {
    for (const Piece &piece : screen.lines[i]) {
      EXPECT_EQ(piece.style, Style::Dim) << i;
    }
  }
  EXPECT_EQ(rowAddresses(screen).size(), 12u) << "the last rows known stay";
  for (size_t i : {1, 2}) {
    for (const Piece &piece : screen.lines[i]) {
      EXPECT_EQ(piece.style, Style::Dim) << "header line " << i + 1 << ": " << piece.text;
    }
  }
}

// However narrow the terminal, a header shows whole items or none: the address not cut to "htt",
// no state word without its count or with a count cut short, the help's lines whole at 80.
TEST(ScreenLayout, NarrowTerminalsShowWholeItems) {
  Snapshot s = many(10);
  // The row's state word is left as it was, so the expected "silent 1" and "ok 9" show that the
  // header counts by `state`.
  s.robots[0].state = RobotState::Silent;
  const std::vector<std::string> counts = {"silent", "1", "timeout", "0", "battery", "0", "weak", "0", "charging", "0", "ok", "9"};
  for (int width : {20, 40, 56, 60, 79, 80, 120}) {
    ScreenInput in = input(&s, width);
    in.status = {StreamStatus::Phase::Lost, "the stream ended or went silent", "12:30:01"};
    const auto lines = texts(layoutScreen(in));
    const bool hasSource = lines[0].find("http") != std::string::npos;
    // Leaving the address out is allowed; once "http" appears, the whole address has to be there.
    EXPECT_TRUE(!hasSource || lines[0].find(in.source) != std::string::npos) << width << ": " << lines[0];
    // What the count line shows is the first pairs of the counts, whole, then perhaps the sort.
    std::istringstream words(lines[2]);
    std::vector<std::string> tokens;
    for (std::string word; words >> word;) {
      tokens.push_back(word);
    }
    // The sort is a label and a word at the end of the line. Both are taken off so that what
    // remains can be compared with the counts alone.
    if (tokens.size() >= 2 && tokens[tokens.size() - 2] == "sort:") {
      tokens.resize(tokens.size() - 2);
    }
    // Must stop the test on failure: the next check builds a range of tokens.size() items from
    // `counts`, which would run past its end.
    ASSERT_LE(tokens.size(), counts.size()) << width << ": " << lines[2];
    EXPECT_EQ(tokens, std::vector<std::string>(counts.begin(), counts.begin() + static_cast<long>(tokens.size())))
        << width << ": " << lines[2];
    // An odd number of tokens would be a state word that lost its count.
    EXPECT_EQ(tokens.size() % 2, 0u) << width << ": " << lines[2];
    if (width >= 80) {
      EXPECT_EQ(tokens.size(), counts.size()) << width << ": " << lines[2];
    }
  }
  // The help at 200 columns serves as the uncut text. Below the header, the 80-column version must
  // match it line for line, the footer included.
  ScreenInput in = input(&s, 200);
  in.choices.help = true;
  const auto wide = texts(layoutScreen(in));
  in.width = 80;
  const auto narrow = texts(layoutScreen(in));
  for (size_t i = kHeaderLines; i < narrow.size(); ++i) {
    EXPECT_EQ(narrow[i], wide[i]) << "help line " << i + 1 << " cut at 80 columns";
  }
}

TEST(ScreenLayout, BeforeTheFirstSnapshot) {
  ScreenInput in = input(nullptr);
  // Without a reason the first attempt is still under way. Once a reason is set, the same phase
  // reads as a failed attempt that is being retried.
  in.status = {StreamStatus::Phase::Connecting, "", ""};
  EXPECT_EQ(plainText(layoutScreen(in).lines[0]).rfind("morvik-top  connecting  http://", 0), 0u);
  in.status.reason = "cannot connect";
  const Screen screen = layoutScreen(in);
  EXPECT_EQ(plainText(screen.lines[0]).rfind("morvik-top  cannot reach the view (cannot connect), retrying", 0), 0u);
  // Values not yet known appear as dashes, so that they cannot be taken for zeros.
  EXPECT_EQ(plainText(screen.lines[1]), "base station -   exchanges/s -   answering -");
  EXPECT_EQ(plainText(screen.lines.back()).rfind(" no robots", 0), 0u);
}

TEST(ScreenLayout, ABaseStationNotOpenedOrLostIsAnAlert) {
  // A state number without a word of its own, such as 7, is shown as the number and still raises
  // the alert.
  const std::pair<int32_t, const char *> cases[] = {{0, "open"}, {1, "not opened"}, {2, "lost"}, {7, "7"}};
  for (const auto &[state, word] : cases) {
    Snapshot s = twelve();
    s.baseStation = state;
    const Screen screen = layoutScreen(input(&s));
    EXPECT_EQ(plainText(screen.lines[1]).rfind("base station " + std::string(word) + "   exchanges/s", 0), 0u);
    // Piece 0 is the label and piece 1 the state word. The check depends on the layout keeping
    // them as separate pieces.
    EXPECT_EQ(screen.lines[1][1].style, state == 0 ? Style::Plain : Style::Alert) << word;
  }
}

TEST(ScreenLayout, ReplayShowsTheRecordedTime) {
  Snapshot s = twelve();
  s.mode = "replay";
  // Times are in microseconds: 62,340,000 is 62.34 s, shown as 1:02.3, and 600,000,000 is 600 s,
  // shown as 10:00.0.
  s.replay = ReplayPosition{62'340'000, 600'000'000, true, 2.0};
  const Screen playing = layoutScreen(input(&s, 120));
  EXPECT_EQ(plainText(playing.lines[0]).rfind("morvik-top  replay 1:02.3 of 10:00.0 playing x2  http", 0), 0u);
  s.replay->playing = false;
  EXPECT_EQ(plainText(layoutScreen(input(&s, 120)).lines[0]).rfind("morvik-top  replay 1:02.3 of 10:00.0 paused", 0), 0u);
}

TEST(ScreenLayout, HelpReplacesTheRowsAndTheFooterSaysHowBack) {
  const Snapshot s = twelve();
  ScreenInput in = input(&s);
  in.choices.help = true;
  const Screen screen = layoutScreen(in);
  const auto lines = texts(screen);
  ASSERT_EQ(lines.size(), 24u);
  // The help starts on the line where the first robot would stand.
  EXPECT_EQ(lines[4], " Keys");
  std::string all;
  for (const auto &line : lines) {
    all += line + "\n";
  }
  for (const char *word : {"silent", "timeout", "battery", "weak", "charging", "ok", "PgUp", "quit"}) {
    EXPECT_NE(all.find(word), std::string::npos) << word;
  }
  EXPECT_EQ(lines.back().rfind(" h back to the robots", 0), 0u);
}

// A terminal shrunk to almost nothing still gets lines no wider than itself, and no more of them.
TEST(ScreenLayout, TinyTerminals) {
  const Snapshot s = many(100);
  for (int width : {0, 1, 8, 20, 79}) {
    // Heights 0 to 5 leave no room for a robot and 6 leaves one row. Without the max() below, a
    // height of 2 would expect -3 rows.
    for (int height : {0, 1, 2, 5, 6}) {
      ScreenInput in = input(&s, width, height);
      in.status = {StreamStatus::Phase::Lost, "cannot connect", "12:30:01"};
      const Screen screen = layoutScreen(in);
      // At most `height` lines, so a height of 0 must give an empty screen, and a width of 0 lines
      // without text.
      EXPECT_LE(static_cast<int>(screen.lines.size()), height);
      for (const Line &line : screen.lines) {
        EXPECT_LE(static_cast<int>(plainText(line).size()), width);
      }
      EXPECT_EQ(screen.pageRows, std::max(0, height - kHeaderLines - kFooterLines));
    }
  }
}

TEST(ScreenLayout, AWideTerminalGetsTheExtraColumns) {
  const Snapshot s = twelve();
  const Screen wide = layoutScreen(input(&s, 200, 60));
  EXPECT_NE(plainText(wide.lines[3]).find("MISSED"), std::string::npos);
  EXPECT_NE(plainText(wide.lines[3]).find("P7"), std::string::npos);
  EXPECT_EQ(plainText(wide.lines[0]).size(), 200u);
  // 60 lines less the 5 of header and footer.
  EXPECT_EQ(wide.pageRows, 55);
  // The same snapshot at 80 columns lacks the P7 column, so it is the width that brings it in.
  EXPECT_EQ(plainText(layoutScreen(input(&s)).lines[3]).find("P7"), std::string::npos);
}

} // namespace
} // namespace morvik::top
