// Key sequences and where they leave the screen: 100 robots, 19 rows a page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "top-keys.h"

namespace morvik::top {
namespace {

// Runs lists of keys through applyKey and checks the scroll position, sort order and help flag
// they leave behind. A table row starts from default choices and feeds its keys in one by one, so
// a key acts on the state left by the one before it, and only the end state is compared. The tests
// after the table set the scroll by hand first, to show that quitting leaves it alone and that a
// position beyond the last page is pulled back.
struct Sequence {
  const char *name;
  std::vector<Key> keys;
  int rows; // robots
  int scroll;
  SortKey sort;
  bool help;
};

class KeySequence : public ::testing::TestWithParam<Sequence> {};

TEST_P(KeySequence, EndsAt) {
  const Sequence &c = GetParam();
  ViewChoices choices;
  for (Key key : c.keys) {
    // The assertion ends the row at the first key that returns false, so a sequence holding
    // Key::Quit would fail here.
    ASSERT_TRUE(applyKey(key, choices, 19, c.rows));
  }
  EXPECT_EQ(choices.scroll, c.scroll);
  EXPECT_EQ(choices.sort, c.sort);
  EXPECT_EQ(choices.help, c.help);
}

using K = Key;
// With 100 robots on 19 rows the last position is 100 - 19 = 81. Four PageDowns reach 76; the
// fifth would give 95 and is cut to 81, where the other three stay.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeySequence,
    ::testing::Values(
        Sequence{"DownTwice", {K::Down, K::Down}, 100, 2, SortKey::State, false},
        Sequence{"UpAtTheTop", {K::Up, K::Up}, 100, 0, SortKey::State, false},
        Sequence{"PageDownPageUp", {K::PageDown, K::PageDown, K::PageUp}, 100, 19, SortKey::State, false},
        Sequence{"PageDownToTheEnd", std::vector<Key>(8, K::PageDown), 100, 81, SortKey::State, false},
        Sequence{"DownPastTheEnd", std::vector<Key>(120, K::Down), 100, 81, SortKey::State, false},
        Sequence{"EndThenUp", {K::End, K::Up}, 100, 80, SortKey::State, false},
        Sequence{"Home", {K::End, K::Home}, 100, 0, SortKey::State, false},
        Sequence{"NothingToScroll", {K::PageDown, K::Down, K::End}, 12, 0, SortKey::State, false},
        Sequence{"NoRobots", {K::PageDown, K::End, K::Up}, 0, 0, SortKey::State, false},
        Sequence{"SortStartsAtTheTop", {K::PageDown, K::Sort}, 100, 0, SortKey::Address, false},
        Sequence{"SortFourTimesIsBack", {K::Sort, K::Sort, K::Sort, K::Sort}, 100, 0, SortKey::State, false},
        Sequence{"SortThrice", {K::Sort, K::Sort, K::Sort}, 100, 0, SortKey::Link, false},
        Sequence{"HelpOnOff", {K::Help, K::Help}, 100, 0, SortKey::State, false},
        Sequence{"HelpKeepsTheScroll", {K::Down, K::Help}, 100, 1, SortKey::State, true},
        Sequence{"OtherKeysChangeNothing", {K::Down, K::Other, K::Other}, 100, 1, SortKey::State, false}),
    [](const ::testing::TestParamInfo<Sequence> &info) { return std::string(info.param.name); });

TEST(Keys, QQuitsAndChangesNothing) {
  ViewChoices choices;
  choices.scroll = 4;
  EXPECT_FALSE(applyKey(Key::Quit, choices, 19, 100));
  EXPECT_EQ(choices.scroll, 4);
}

// The terminal shrank since the last key: the position comes back within the rows.
TEST(Keys, AScrollPastASmallerPageComesBack) {
  ViewChoices choices;
  choices.scroll = 81;
  // With 55 rows a page the last position is 100 - 55 = 45: 81 is first clamped to 45, and Down
  // cannot go past it.
  ASSERT_TRUE(applyKey(Key::Down, choices, 55, 100));
  EXPECT_EQ(choices.scroll, 45);
}

} // namespace
} // namespace morvik::top
