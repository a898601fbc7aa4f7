// How each value is written, and which columns a terminal of a given width gets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "row-format.h"

namespace morvik::top {
namespace {

// Checks the text of single values first, then the choice of columns for a width, and last a whole
// row made of both. The value tests feed border values to one formatter at a time. The column
// tests read the title line back as words, so they see what the user sees and not the column list.
// The row test ties the two together by building row and titles from the same columns and
// comparing them character by character.
struct Age {
  std::optional<int64_t> ms;
  bool known;
  const char *text;
};

// Ages are cut down, not rounded: 9999 ms is "9.9s", and from 10 s on the tenths go, so 59'999 ms
// is "59s". The unit pair changes at 60 s and at one hour, and from 100 hours on the text stays
// ">99h". Without an age, the known flag chooses between "-" and "never".
TEST(RowFormat, LastSeen) {
  const Age cases[] = {
      {std::nullopt, false, "-"}, {std::nullopt, true, "never"}, {0, true, "0.0s"},
      {99, true, "0.0s"},         {150, true, "0.1s"},           {999, true, "0.9s"},
      {1000, true, "1.0s"},       {9999, true, "9.9s"},          {10'000, true, "10s"},
      {59'999, true, "59s"},      {60'000, true, "1m00s"},       {725'000, true, "12m05s"},
      {3'599'999, true, "59m59s"}, {3'600'000, true, "1h00m"},   {11'220'000, true, "3h07m"},
      {359'999'999, true, "99h59m"}, {360'000'000, true, ">99h"},
  };
  for (const Age &c : cases) {
    RobotRow r;
    r.lastReplyAgeMs = c.ms;
    r.lastReplyKnown = c.known;
    // The message gives the age in ms, since the expected text alone would not show which border
    // failed.
    EXPECT_EQ(formatAge(r), c.text) << (c.ms ? std::to_string(*c.ms) : "none");
    // Six characters is the longest form, as in "59m59s" or "99h59m"; a longer text would not keep
    // to that width.
    EXPECT_LE(formatAge(r).size(), 6u);
  }
}

TEST(RowFormat, LinkRoundsDownSoAWeakLinkNeverReadsEighty) {
  const std::pair<std::optional<double>, const char *> cases[] = {
      {std::nullopt, "-"}, {0.0, "0%"}, {79.99, "79%"}, {80.0, "80%"}, {99.9, "99%"}, {100.0, "100%"}};
  for (const auto &[link, text] : cases) {
    RobotRow r;
    r.linkQuality = link;
    EXPECT_EQ(formatLink(r), text);
  }
}

TEST(RowFormat, BatteryAndCharging) {
  RobotRow r;
  EXPECT_EQ(formatBattery(r), "-");
  r.batteryPercent = 7;
  EXPECT_EQ(formatBattery(r), "7%");
  // Charging adds a suffix to the percentage. With 100 this is the longest battery text, eight
  // characters.
  r.charging = true;
  r.batteryPercent = 100;
  EXPECT_EQ(formatBattery(r), "100% chg");
}

// Speeds carry a sign in both directions, but 0 has none. A count gets a width: 99999 just fits in
// 5, while 100000 needs six digits and becomes "9999+", where the plus takes one of the five
// places.
TEST(RowFormat, SpeedsAndCounts) {
  EXPECT_EQ(formatSpeed(std::nullopt), "-");
  EXPECT_EQ(formatSpeed(0), "0");
  EXPECT_EQ(formatSpeed(20), "+20");
  EXPECT_EQ(formatSpeed(-128), "-128");
  EXPECT_EQ(formatCount(std::nullopt, 5), "-");
  EXPECT_EQ(formatCount(4095, 5), "4095");
  EXPECT_EQ(formatCount(99999, 5), "99999");
  EXPECT_EQ(formatCount(100000, 5), "9999+");
}

// Splits the title line at runs of spaces, so the tests depend on the titles and not on the
// padding between them.
std::vector<std::string> titles(int width) {
  std::string text = plainText(titleLine(columnsFor(width)));
  std::vector<std::string> words;
  size_t at = 0;
  // For the last word `end` is npos: substr then takes the rest of the text, and the next search
  // starts at npos, finds nothing and ends the loop.
  while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
    const size_t end = text.find(' ', at);
    words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

// Compares whole words. A search in the line's text would find "X" inside "PROX".
bool has(const std::vector<std::string> &words, const std::string &word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

TEST(RowColumns, EightyColumnsHoldEveryBasicColumn) {
  const auto words = titles(80);
  for (const char *title : {"ADDR", "STATE", "LINK", "SEEN", "BATTERY", "LEFT", "RIGHT", "PROX", "TIMEOUT"}) {
    EXPECT_TRUE(has(words, title)) << title;
  }
  EXPECT_LE(rowWidth(columnsFor(80)), 80);
  EXPECT_TRUE(has(titles(200), "P7"));
  EXPECT_LE(rowWidth(columnsFor(200)), 200);
}

// Every width: the extras fit, and come a whole group at a time (no X without Y and heading, no
// half the proximity sensors).
TEST(RowColumns, ExtrasFitAndComeAsWholeGroups) {
  // Width 0 still gets the basic columns, so this is the narrowest row there is, and a terminal
  // below it gets a row wider than itself. That is why the limit below is the larger of the two
  // widths.
  const int basic = rowWidth(columnsFor(0));
  size_t previous = 0;
  for (int width = 0; width <= 260; ++width) {
    const auto columns = columnsFor(width);
    const auto words = titles(width);
    EXPECT_LE(rowWidth(columns), std::max(width, basic)) << width;
    EXPECT_EQ(has(words, "X"), has(words, "HEAD")) << width;
    EXPECT_EQ(has(words, "Y"), has(words, "HEAD")) << width;
    EXPECT_EQ(has(words, "P0"), has(words, "P7")) << width;
    // Columns may only be added as the width grows. A group swapped for a smaller one at some
    // width would show here.
    EXPECT_GE(columns.size(), previous) << "a wider terminal lost a column at " << width;
    previous = columns.size();
    // The title line is padded to the full row width, so its length must equal the computed width
    // exactly.
    EXPECT_EQ(static_cast<int>(plainText(titleLine(columns)).size()), rowWidth(columns));
  }
}

// Fills the columns with long values, such as a five-digit address, three-digit negative speeds
// and four-digit proximities, since an overlong cell would push all cells after it out of line.
// 12345678 missed replies do not fit and become "999999+", and -1000.4 loses its fraction.
TEST(RowColumns, RowCellsLineUpUnderTheirTitles) {
  RobotRow r;
  r.address = 65535;
  r.stateWord = "charging";
  r.state = RobotState::Charging;
  r.linkQuality = 100;
  r.lastReplyAgeMs = 3'599'999;
  r.lastReplyKnown = true;
  r.batteryPercent = 100;
  r.charging = true;
  r.speed = std::array<int32_t, 2>{-128, -128};
  r.proximityMax = 4095;
  r.timedOut = true;
  r.missedReplies = 12345678;
  r.x = -1000.4;
  r.y = 1000;
  r.heading = -180;
  r.proximity = {4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095};
  const auto columns = columnsFor(200);
  const Line row = robotLine(r, columns);
  const std::string text = plainText(row);
  const std::string title = plainText(titleLine(columns));
  // Equal lengths come first: without them the columns cannot line up, and the exact text below
  // would be harder to read as a failure.
  ASSERT_EQ(text.size(), title.size());
  EXPECT_EQ(text, " 65535 charging 100% 59m59s 100% chg -128  -128  4095 stopped 999999+  -1000   1000  -180"
                  "  4095  4095  4095  4095  4095  4095  4095  4095");
  // The state word carries its state's style, and only it.
  bool styled = false;
  // A piece in the charging style must be the state word alone, so a battery cell "100% chg" in
  // that style fails too. The flag catches the opposite case, where no piece has the style and the
  // inner check never runs.
  for (const Piece &piece : row) {
    if (piece.style == Style::Charging) {
      EXPECT_EQ(piece.text, "charging");
      styled = true;
    }
  }
  EXPECT_TRUE(styled);
}

} // namespace
} // namespace morvik::top
