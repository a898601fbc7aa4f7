// The polled keyboard: when it looks at the keys, in which order, and what the first held key does.
#include "keyboard-fixture.h"

#include "console-io.h"
#include "console-state.h"
#include "output-capture.h"

#include <morvik-link.h>
#include <morvik-sim/control.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace morvik::console::testing {
namespace {

using Op = HostPlatform::Op;

// The keys an examination tests when it stops at the n-th: firstKeys(3) gives 0x25, 0x27, 0x28. n
// must not exceed the 25 keys of the order, since nothing here checks it.
std::vector<int> firstKeys(std::size_t n) {
  const auto &order = examinationOrder();
  return {order.begin(), order.begin() + static_cast<std::ptrdiff_t>(n)};
}

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t occurrences(const std::string &text, const std::string &part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Covers three full periods of 41 calls. The wheels start at -7, a value the held key cannot
// produce at speed 20, so both an early change and a missing one show.
TEST_F(PolledKeyboardTest, KeysAreExaminedOnlyOnEveryFortyFirstCall) {
  platform().hold(vk::up);
  current_speed = 20;
  robLSpeed = -7;
  robRSpeed = -7;

  std::vector<int> examiningCalls;
  for (int call = 1; call <= 123; ++call) {
    // With the record emptied before each call, any entry found afterwards means that this very
    // call examined the keys.
    platform().clearCalls();
    const std::int8_t leftBefore = robLSpeed;
    handleKeyboardInput();
    if (!platform().calls().empty()) {
      examiningCalls.push_back(call);
    } else {
      ASSERT_EQ(robLSpeed, leftBefore) << "call " << call << " changed the speeds without examining";
    }
    // The counter climbs to 40 and the examining call sets it back, as the remainder does: 40 at
    // call 40, 0 at call 41, 1 at call 42.
    ASSERT_EQ(delayCounter, static_cast<std::uint32_t>(call % 41)) << "call " << call;
    if (call == 40) {
      EXPECT_EQ(robLSpeed, -7);
      EXPECT_EQ(robRSpeed, -7);
    }
    if (call == 41) {
      EXPECT_EQ(robLSpeed, 20);
      EXPECT_EQ(robRSpeed, 20);
    }
  }
  EXPECT_EQ(examiningCalls, (std::vector<int>{41, 82, 123}));
}

// What one examination leaves in the console state.
struct Outcome {
  // The defaults keep the case table short: {20, 33, 33} also means all colours 0 and no quit.
  std::int8_t speed = 0, left = 0, right = 0;
  std::uint8_t red = 0, green = 0, blue = 0;
  bool quit = false;
  bool operator==(const Outcome &) const = default;
};

// GoogleTest calls this to show a failed comparison. The int{} conversions matter, because a
// stream prints 8-bit integers as characters.
void PrintTo(const Outcome &o, std::ostream *os) {
  *os << "{speed " << int{o.speed} << ", left " << int{o.left} << ", right " << int{o.right} << ", rgb "
      << int{o.red} << "/" << int{o.green} << "/" << int{o.blue} << (o.quit ? ", quit}" : "}");
}

struct ExaminationCase {
  const char *name;
  std::vector<std::uint8_t> held;
  // Its quit member is not loaded into the console; the test sets only speeds and colours from
  // here.
  Outcome before;
  Outcome after;
  std::size_t keysTested; // the examination stops at the first held key
};

// Deriving from the keyboard fixture runs SetUp for each case, so no case inherits held keys or
// speeds from another.
class ExaminationTable : public PolledKeyboardTest, public ::testing::WithParamInterface<ExaminationCase> {};

// Runs one sampling period from the case's starting state, then checks both the effect and how far
// the search went. In LeftBeatsRight only the first key is tested, and at speed 20 the wheels
// become 0 and 20.
TEST_P(ExaminationTable, FirstHeldKeyActsAlone) {
  const ExaminationCase &c = GetParam();
  for (std::uint8_t key : c.held) {
    platform().hold(key);
  }
  current_speed = c.before.speed;
  robLSpeed = c.before.left;
  robRSpeed = c.before.right;
  robRedLed = c.before.red;
  robGreenLed = c.before.green;
  robBlueLed = c.before.blue;

  runToNextExamination();

  // The order must follow the members of Outcome; two swapped speeds would still compile.
  const Outcome after{current_speed, robLSpeed, robRSpeed, robRedLed, robGreenLed, robBlueLed, exitProg};
  EXPECT_EQ(after, c.after);
  // A count of 25 means either that Q was found last or that nothing was found; the wheels tell
  // these apart, kept at 33/33 for Q and stopped at 0/0 otherwise.
  EXPECT_EQ(platform().keysTested(), firstKeys(c.keysTested));
}

// Neither of these two codes is in the examination order, so holding one ends like holding
// nothing: all 25 keys are tested and the wheels stop.
constexpr std::uint8_t mainKeyboardPlus = 0xBB;
constexpr std::uint8_t shiftKey = 0x10;

// Wheel speeds start at 33/33 where the case needs to show that a key leaves them alone.
INSTANTIATE_TEST_SUITE_P(
    Keys, ExaminationTable,
    ::testing::Values(
        ExaminationCase{"LeftBeatsRight", {vk::left, vk::right}, {20, 33, 33}, {20, 0, 20}, 1},
        ExaminationCase{"RightAlone", {vk::right}, {20, 33, 33}, {20, 20, 0}, 2},
        ExaminationCase{"DownBeatsUp", {vk::down, vk::up}, {20, 33, 33}, {20, -20, -20}, 3},
        ExaminationCase{"UpWithNegativeSpeedDrivesBackward", {vk::up}, {-15, 0, 0}, {-15, -15, -15}, 4},
        ExaminationCase{"ArrowBeatsKeypadPlus", {vk::keypadAdd, vk::up}, {20, 0, 0}, {20, 20, 20}, 4},
        ExaminationCase{"KeypadPlusStepsAndKeepsWheels", {vk::keypadAdd}, {95, 33, 33}, {100, 33, 33}, 5},
        ExaminationCase{"KeypadPlusStopsAt100", {vk::keypadAdd}, {100, 0, 0}, {100, 0, 0}, 5},
        ExaminationCase{"KeypadMinusStopsAtMinus100", {vk::keypadSubtract}, {-100, 0, 0}, {-100, 0, 0}, 6},
        ExaminationCase{"PivotCounterclockwise", {vk::letter('A')}, {20, 0, 0}, {20, -20, 20}, 8},
        ExaminationCase{"PivotClockwise", {vk::letter('S')}, {20, 0, 0}, {20, 20, -20}, 9},
        ExaminationCase{
            "RedUpKeepsWheels", {vk::letter('R')}, {20, 33, 33, 5, 5, 5}, {20, 33, 33, 6, 5, 5}, 10},
        ExaminationCase{"RedDownStopsAt0", {vk::letter('E')}, {0, 0, 0, 0, 5, 5}, {0, 0, 0, 0, 5, 5}, 11},
        ExaminationCase{
            "GreenUpStopsAt100", {vk::letter('G')}, {0, 0, 0, 5, 100, 5}, {0, 0, 0, 5, 100, 5}, 12},
        ExaminationCase{"GreenDown", {vk::letter('F')}, {0, 0, 0, 5, 5, 5}, {0, 0, 0, 5, 4, 5}, 13},
        ExaminationCase{"BlueUp", {vk::letter('B')}, {0, 0, 0, 5, 5, 5}, {0, 0, 0, 5, 5, 6}, 14},
        ExaminationCase{"BlueDown", {vk::letter('V')}, {0, 0, 0, 5, 5, 5}, {0, 0, 0, 5, 5, 4}, 15},
        ExaminationCase{"QuitKeepsWheels", {vk::letter('Q')}, {20, 33, 33}, {20, 33, 33, 0, 0, 0, true}, 25},
        ExaminationCase{"MovementBeatsQuit", {vk::letter('Q'), vk::down}, {20, 0, 0}, {20, -20, -20}, 3},
        ExaminationCase{"NothingHeldStopsWheels", {}, {20, 33, 33}, {20, 0, 0}, 25},
        ExaminationCase{"UnlistedKeyStopsWheels", {vk::letter('Z'), shiftKey}, {20, 33, 33}, {20, 0, 0}, 25},
        ExaminationCase{"MainKeyboardPlusIsNotTested", {mainKeyboardPlus}, {20, 33, 33}, {20, 0, 0}, 25}),
    [](const ::testing::TestParamInfo<ExaminationCase> &info) { return std::string(info.param.name); });

// A toggle key held over several examinations flips at each of them, and the library follows.
struct ToggleCase {
  const char *name;
  char key;
  // Points at the console's own variable, so each check reads its current value and not the one
  // from when the table was built.
  bool *state;
  std::uint8_t flagMask; // bits of flag byte 0 that the switching-on call sets
};

class HeldToggle : public PolledKeyboardTest, public ::testing::WithParamInterface<ToggleCase> {};

// The key is never released between rounds, so the expected on, off, on shows that the console
// acts on the held state and needs no new press.
TEST_P(HeldToggle, FlipsAtEveryExamination) {
  const ToggleCase &c = GetParam();
  platform().hold(vk::letter(c.key));
  for (int examination = 1; examination <= 3; ++examination) {
    runToNextExamination();
    const bool on = examination % 2 == 1;
    EXPECT_EQ(*c.state, on) << "examination " << examination;
    // All bits of the mask must agree: for the infrared emitters, 0x03, one bit alone would fail
    // in the on rounds.
    EXPECT_EQ(getFlagTX(robotAddress, 0) & c.flagMask, on ? c.flagMask : 0) << "examination " << examination;
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, HeldToggle,
                         ::testing::Values(ToggleCase{"TvRemote", 'U', &tvOn, 0x04},
                                           ToggleCase{"InfraredEmitters", 'I', &irOn, 0x03},
                                           ToggleCase{"ObstacleAvoidance", 'O', &obstacleAvoid, 0x40},
                                           ToggleCase{"CliffAvoidance", 'P', &cliffAvoid, 0x80},
                                           ToggleCase{"Sleep", 'J', &sleepOn, 0x08}),
                         [](const ::testing::TestParamInfo<ToggleCase> &info) {
                           // GoogleTest builds the test name from this, so case names must be
                           // unique and free of spaces and punctuation.
                           return std::string(info.param.name);
                         });

// Stands apart from the HeldToggle table because it checks the console's switch and the tested
// keys, not a bit of flag byte 0. C is the 21st key of the order.
TEST_F(PolledKeyboardTest, HeldSmallLedsKeyFlipsAtEveryExamination) {
  platform().hold(vk::letter('C'));
  runToNextExamination();
  EXPECT_TRUE(smallLedsOn);
  runToNextExamination();
  EXPECT_FALSE(smallLedsOn);
  EXPECT_EQ(platform().keysTested(), [] {
    auto twice = firstKeys(21);
    twice.insert(twice.end(), twice.begin(), twice.end());
    return twice;
  }());
}

// A held calibration key asks again at every examination. The exchanges are held meanwhile, so the
// transfer cycle does not withdraw a request before the test sees it.
TEST_F(PolledKeyboardTest, HeldCalibrationKeysRequestAtEveryExamination) {
  stopTransferData();
  platform().hold(vk::letter('K'));
  for (int examination = 1; examination <= 2; ++examination) {
    // Cleared in each round, so that a bit found afterwards comes from this examination and not
    // from the one before.
    resetFlagTX(robotAddress);
    runToNextExamination();
    EXPECT_EQ(getFlagTX(robotAddress, 0), 0x10) << "examination " << examination;
  }
  // K must be let go first: it stands before L in the order and would win again.
  platform().reset();
  platform().hold(vk::letter('L'));
  for (int examination = 1; examination <= 2; ++examination) {
    resetFlagTX(robotAddress);
    runToNextExamination();
    EXPECT_EQ(getFlagTX(robotAddress, 1), 0x01) << "examination " << examination;
  }
}

// Every value starts nonzero, so that a reset one differs from a kept one. The wheels keep 40 and
// -40 because an examination that finds a key returns before stopWheels().
TEST_F(PolledKeyboardTest, SpaceResetsCommandsButKeepsWheelsAndToggles) {
  current_speed = 40;
  robLSpeed = 40;
  robRSpeed = -40;
  robRedLed = 10;
  robGreenLed = 11;
  robBlueLed = 12;
  robFlagsTx = 0x44;
  tvOn = true;
  enableTVRemote(robotAddress);
  startOdometryCalibration(robotAddress);
  platform().hold(vk::space);

  runToNextExamination();

  EXPECT_EQ(current_speed, 0);
  EXPECT_EQ(robLSpeed, 40);
  EXPECT_EQ(robRSpeed, -40);
  EXPECT_EQ(robRedLed + robGreenLed + robBlueLed + robFlagsTx, 0);
  // Console and library part here: the switch stays on while the robot's flag bytes are cleared.
  EXPECT_TRUE(tvOn);
  EXPECT_EQ(getFlagTX(robotAddress, 0), 0);
  EXPECT_EQ(getFlagTX(robotAddress, 1), 0);
  EXPECT_EQ(platform().keysTested(), firstKeys(7));
}

// The platform calls of one help screen that is drawn `drawings` times.
std::vector<HostPlatform::Call> helpScreenCalls(int drawings) {
  // The window is cleared only around the whole screen, and H is tested after each drawing. Three
  // drawings thus give 1 + 3 * 2 + 1 = 8 calls.
  std::vector<HostPlatform::Call> calls{{Op::Clear}};
  for (int i = 0; i < drawings; ++i) {
    calls.push_back({Op::MoveCursor, 0, 0});
    calls.push_back({Op::KeyTest, vk::letter('H'), 0});
  }
  calls.push_back({Op::Clear});
  return calls;
}

std::vector<HostPlatform::Call> afterExamination(const std::vector<HostPlatform::Call> &calls) {
  const auto examined = static_cast<std::ptrdiff_t>(examinationOrder().size() - 1); // up to H
  // Drops the first 24 calls, the key tests that lead to H. With fewer calls recorded the minimum
  // yields an empty list, so the comparison fails instead of reading past the end.
  return {calls.begin() + std::min(examined, static_cast<std::ptrdiff_t>(calls.size())), calls.end()};
}

TEST_F(PolledKeyboardTest, HeldHelpKeyOpensHelpAtEveryExaminationForOneDrawing) {
  platform().hold(vk::letter('H'));
  for (int examination = 1; examination <= 2; ++examination) {
    // afterExamination() counts from the start of the record, so each round needs an empty one.
    platform().clearCalls();
    OutputCapture capture(stdout);
    runToNextExamination();
    EXPECT_EQ(afterExamination(platform().calls()), helpScreenCalls(1)) << "examination " << examination;
    const std::string text = capture.text();
    EXPECT_EQ(occurrences(text, "*** HELP ***\n\r"), 1U);
    EXPECT_EQ(occurrences(text, "the remainig bits are not used\n\r"), 1U);
  }
}

// The help screen is redrawn from the top left, without clearing, until H is found held after a
// drawing; no other key is looked at meanwhile, so a held Q does nothing.
TEST_F(PolledKeyboardTest, HelpRedrawsUntilHelpKeyIsHeldAfterADrawing) {
  platform().hold(vk::letter('H'));
  platform().hold(vk::letter('Q'));
  int helpKeyTests = 0;
  platform().onCall([&helpKeyTests](const HostPlatform::Call &call) {
    if (call.op != Op::KeyTest || call.a != vk::letter('H')) {
      return;
    }
    ++helpKeyTests; // the first one is the examination that opens the help screen
    // Test 2 follows the first drawing and finds H just released, test 3 finds it still up, and
    // test 4, after the third drawing, finds it pressed again. That makes three drawings.
    if (helpKeyTests == 2) {
      hostPlatform().release(vk::letter('H'));
    } else if (helpKeyTests == 4) {
      hostPlatform().hold(vk::letter('H'));
    }
  });
  OutputCapture capture(stdout);

  runToNextExamination();

  EXPECT_EQ(afterExamination(platform().calls()), helpScreenCalls(3));
  const std::string text = capture.text();
  EXPECT_EQ(occurrences(text, "*** HELP ***\n\r"), 3U);
  // Twelve stars and the two line-end characters make 14, so nothing was printed ahead of the
  // first drawing.
  EXPECT_EQ(text.substr(0, 14), "************\n\r");
  // Q comes after H in the order, so the examination that opened the help did not reach it either.
  EXPECT_FALSE(exitProg);
}

// The main loop stands still while the help is shown, so nothing else would send new speeds: the
// robot stops when the help opens instead of driving on with the speeds of the pass before.
TEST_F(PolledKeyboardTest, HelpKeyStopsTheRobotBeforeTheHelpIsShown) {
  // Commands reach the simulated robot with a delay, so this looks every 5 ms and returns at the
  // first match of both wheels; false comes only after the full 10 seconds.
  const auto robotHasSpeed = [](int speed) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10); // only a hang
    while (std::chrono::steady_clock::now() < deadline) {
      const auto robot = sim::robot(robotAddress);
      if (robot && robot->leftSpeed == speed && robot->rightSpeed == speed) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  };
  current_speed = 50;
  platform().hold(vk::up);
  runToNextExamination();
  setLeftSpeed(robotAddress, robLSpeed); // as the main loop does after the key handling
  setRightSpeed(robotAddress, robRSpeed);
  // The robot must really be driving first, or finding it at 0 later would prove nothing.
  ASSERT_TRUE(robotHasSpeed(50));

  // Up is tested long before H and would otherwise win, leaving the help closed.
  platform().release(vk::up);
  platform().hold(vk::letter('H'));
  bool stoppedWhileShown = false;
  platform().onCall([&](const HostPlatform::Call &call) {
    if (call.op == Op::MoveCursor && !stoppedWhileShown) { // the help is being drawn
      // The hook runs inside moveCursor(), before the help lines are written, so waiting here
      // holds the drawing back. Only a stop sent before the help began can satisfy it.
      stoppedWhileShown = robotHasSpeed(0);
    }
  });
  OutputCapture capture(stdout);
  runToNextExamination();
  // Replaces the hook that refers to this test's locals.
  platform().onCall([](const HostPlatform::Call &) {});
  EXPECT_TRUE(stoppedWhileShown);
  // The console's own speeds must be 0 as well, or the main loop would send the old ones again
  // once the help closes.
  EXPECT_EQ(robLSpeed, 0);
  EXPECT_EQ(robRSpeed, 0);
}

} // namespace
} // namespace morvik::console::testing
