// The terminal keyboard: keys typed on a real terminal, read by the console's own key handling, and
// their effect on the console state and on the robot's command row in the library.
#include "console-io.h"
#include "console-state-reset.h"
#include "console-state.h"
#include "output-capture.h"
#include "pty-keyboard.h"

#include <morvik-link.h>

#include <curses.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::int32_t robot = 3000;

// Everything a key may change: the console's command values and the robot's two flag bytes.
struct Commands {
  int speed, left, right, red, green, blue, flagsTx;
  bool smallLeds, tv, ir, obstacle, cliff, sleep, exit;
  int flag0, flag1;
  bool operator==(const Commands &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Commands &c) {
  return out << "{speed " << c.speed << ", wheels " << c.left << "/" << c.right << ", rgb " << c.red << "/"
             << c.green << "/" << c.blue << ", flagsTx " << c.flagsTx << ", toggles c" << c.smallLeds << " u"
             << c.tv << " i" << c.ir << " o" << c.obstacle << " p" << c.cliff << " j" << c.sleep << ", exit "
             << c.exit << ", robot flags " << c.flag0 << "/" << c.flag1 << "}";
}

Commands commandsNow() {
  return {current_speed, robLSpeed,  robRSpeed,           robRedLed,
          robGreenLed,   robBlueLed, robFlagsTx,          smallLedsOn,
          tvOn,          irOn,       obstacleAvoid,       cliffAvoid,
          sleepOn,       exitProg,   getFlagTX(robot, 0), getFlagTX(robot, 1)};
}

void setSpeeds(int current, int left, int right) {
  current_speed = static_cast<std::int8_t>(current);
  robLSpeed = static_cast<std::int8_t>(left);
  robRSpeed = static_cast<std::int8_t>(right);
}

class Keyboard : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    terminal = new PtyKeyboard;
    const std::int32_t address = robot;
    setRobotAddresses(&address, 1); // registered, no communication: the row only stores
  }
  static void TearDownTestSuite() {
    delete terminal;
    terminal = nullptr;
  }

  void SetUp() override {
    flushinp();
    resetConsoleState();
    robAddress = robot;
    disableSleep(robot);
    resetFlagTX(robot);
    turnOffSmallLeds(robot);
  }

  // Types the keys, then lets the key handling read `reads` times (once per key by default).
  static void press(const std::vector<int> &keys, int reads = -1) {
    terminal->type(keys);
    const int count = reads < 0 ? static_cast<int>(keys.size()) : reads;
    OutputCapture quiet(stdout); // the help screen prints; keep it out of the test log
    for (int i = 0; i < count; ++i) {
      handleKeyboardInput();
    }
  }

  static PtyKeyboard *terminal;
};

PtyKeyboard *Keyboard::terminal = nullptr;

struct KeyCase {
  const char *name;
  std::function<void()> given;             // state before the keys
  std::vector<int> keys;                   // typed all at once
  int reads;                               // key handling calls; -1 = one per key
  std::function<void(Commands &)> changes; // what differs afterwards from the state before
};

void PrintTo(const KeyCase &c, std::ostream *out) {
  *out << c.name;
}

class KeyTable : public Keyboard, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTable, ChangesExactlyWhatTheKeyStandsFor) {
  const KeyCase &c = GetParam();
  c.given();
  Commands expected = commandsNow();
  c.changes(expected);
  press(c.keys, c.reads);
  EXPECT_EQ(commandsNow(), expected);
}

const auto nothing = [] {};
const auto unchanged = [](Commands &) {};

std::vector<int> repeated(int key, int times) {
  return std::vector<int>(static_cast<std::size_t>(times), key);
}

const KeyCase keyCases[] = {
    // Movement.
    {"NoKeyStopsWheels", [] { setSpeeds(30, 30, 30); }, {}, 1, [](Commands &c) { c.left = c.right = 0; }},
    {"PauseInAHeldKeyStopsWheels",
     [] { setSpeeds(30, 0, 0); },
     {KEY_UP},
     2,
     [](Commands &c) { c.left = c.right = 0; }},
    {"UpDrivesForward",
     [] { setSpeeds(20, 0, 0); },
     {KEY_UP},
     -1,
     [](Commands &c) { c.left = c.right = 20; }},
    {"UpWithNegativeSpeedDrivesBackward",
     [] { setSpeeds(-20, 0, 0); },
     {KEY_UP},
     -1,
     [](Commands &c) { c.left = c.right = -20; }},
    {"DownDrivesBackward",
     [] { setSpeeds(20, 0, 0); },
     {KEY_DOWN},
     -1,
     [](Commands &c) { c.left = c.right = -20; }},
    {"DownWithNegativeSpeedDrivesForward",
     [] { setSpeeds(-20, 0, 0); },
     {KEY_DOWN},
     -1,
     [](Commands &c) { c.left = c.right = 20; }},
    {"LeftDrivesRightWheelOnly",
     [] { setSpeeds(20, 7, 7); },
     {KEY_LEFT},
     -1,
     [](Commands &c) {
       c.left = 0;
       c.right = 20;
     }},
    {"RightDrivesLeftWheelOnly",
     [] { setSpeeds(20, 7, 7); },
     {KEY_RIGHT},
     -1,
     [](Commands &c) {
       c.left = 20;
       c.right = 0;
     }},
    {"APivotsCounterclockwise",
     [] { setSpeeds(20, 0, 0); },
     {'a'},
     -1,
     [](Commands &c) {
       c.left = -20;
       c.right = 20;
     }},
    {"SPivotsClockwise",
     [] { setSpeeds(20, 0, 0); },
     {'s'},
     -1,
     [](Commands &c) {
       c.left = 20;
       c.right = -20;
     }},
    {"MovementWithSpeedHundredFits",
     [] { setSpeeds(-100, 0, 0); },
     {KEY_DOWN},
     -1,
     [](Commands &c) { c.left = c.right = 100; }},

    // Speed step: multiples of 5 within -100..100, no wrap-around.
    {"PlusStepsUp", nothing, {'+'}, -1, [](Commands &c) { c.speed = 5; }},
    {"PlusFrom95ReachesHundred", [] { setSpeeds(95, 0, 0); }, {'+'}, -1, [](Commands &c) { c.speed = 100; }},
    {"PlusAtHundredStays", [] { setSpeeds(100, 0, 0); }, {'+'}, -1, unchanged},
    {"MinusStepsDown", nothing, {'-'}, -1, [](Commands &c) { c.speed = -5; }},
    {"TwentyMinusesFromZeroReachMinusHundred", nothing, repeated('-', 20), -1,
     [](Commands &c) { c.speed = -100; }},
    {"MinusAtMinusHundredStays", [] { setSpeeds(-100, 0, 0); }, {'-'}, -1, unchanged},
    {"SpeedKeysLeaveWheelSpeeds",
     [] { setSpeeds(30, 30, -30); },
     {'+', '-', '-'},
     -1,
     [](Commands &c) { c.speed = 25; }},

    // LED levels: steps of 1 within 0..100.
    {"RRaisesRed", nothing, {'r'}, -1, [](Commands &c) { c.red = 1; }},
    {"RAtHundredStays", [] { robRedLed = 100; }, {'r'}, -1, unchanged},
    {"ELowersRed", [] { robRedLed = 5; }, {'e'}, -1, [](Commands &c) { c.red = 4; }},
    {"EAtZeroStays", nothing, {'e'}, -1, unchanged},
    {"GRaisesGreen", nothing, {'g'}, -1, [](Commands &c) { c.green = 1; }},
    {"GAtHundredStays", [] { robGreenLed = 100; }, {'g'}, -1, unchanged},
    {"FLowersGreen", [] { robGreenLed = 5; }, {'f'}, -1, [](Commands &c) { c.green = 4; }},
    {"FAtZeroStays", nothing, {'f'}, -1, unchanged},
    {"BRaisesBlue", nothing, {'b'}, -1, [](Commands &c) { c.blue = 1; }},
    {"BAtHundredStays", [] { robBlueLed = 100; }, {'b'}, -1, unchanged},
    {"VLowersBlue", [] { robBlueLed = 5; }, {'v'}, -1, [](Commands &c) { c.blue = 4; }},
    {"VAtZeroStays", nothing, {'v'}, -1, unchanged},
    {"LedKeyLeavesWheelSpeeds", [] { setSpeeds(30, 30, 30); }, {'r'}, -1, [](Commands &c) { c.red = 1; }},

    // Toggles: the first press switches on, the second off, each through its own library call.
    {"CSwitchesSmallLedsOn", nothing, {'c'}, -1, [](Commands &c) { c.smallLeds = true; }},
    {"CTwiceSwitchesSmallLedsOff", nothing, {'c', 'c'}, -1, unchanged},
    {"UEnablesTvRemote",
     nothing,
     {'u'},
     -1,
     [](Commands &c) {
       c.tv = true;
       c.flag0 = 0x04;
     }},
    {"UTwiceDisablesTvRemote", nothing, {'u', 'u'}, -1, unchanged},
    {"ISwitchesIrsOn",
     nothing,
     {'i'},
     -1,
     [](Commands &c) {
       c.ir = true;
       c.flag0 = 0x03;
     }},
    {"ITwiceSwitchesIrsOff", nothing, {'i', 'i'}, -1, unchanged},
    {"OEnablesObstacleAvoidance",
     nothing,
     {'o'},
     -1,
     [](Commands &c) {
       c.obstacle = true;
       c.flag0 = 0x40;
     }},
    {"OTwiceDisablesObstacleAvoidance", nothing, {'o', 'o'}, -1, unchanged},
    {"PEnablesCliffAvoidance",
     nothing,
     {'p'},
     -1,
     [](Commands &c) {
       c.cliff = true;
       c.flag0 = 0x80;
     }},
    {"PTwiceDisablesCliffAvoidance", nothing, {'p', 'p'}, -1, unchanged},
    {"JEnablesSleep",
     nothing,
     {'j'},
     -1,
     [](Commands &c) {
       c.sleep = true;
       c.flag0 = 0x08;
     }},
    {"JTwiceDisablesSleep", nothing, {'j', 'j'}, -1, unchanged},
    {"TogglesCombine",
     nothing,
     {'u', 'i', 'o', 'p'},
     -1,
     [](Commands &c) {
       c.tv = c.ir = c.obstacle = c.cliff = true;
       c.flag0 = 0xC7;
     }},
    // Sleep assigns the whole flag byte; the other toggles keep what they remember.
    {"SleepClearsOtherFlagsButNotTheirToggles",
     nothing,
     {'u', 'i', 'o', 'p', 'j'},
     -1,
     [](Commands &c) {
       c.tv = c.ir = c.obstacle = c.cliff = c.sleep = true;
       c.flag0 = 0x08;
     }},

    // Calibration requests.
    {"KRequestsSensorCalibration", nothing, {'k'}, -1, [](Commands &c) { c.flag0 = 0x10; }},
    {"LRequestsOdometryCalibration", nothing, {'l'}, -1, [](Commands &c) { c.flag1 = 0x01; }},

    // Reset: speed step, LEDs and shown flags to 0, robot flags cleared; wheels and toggles stay.
    {"SpaceResets",
     [] {
       setSpeeds(50, 50, -50);
       robRedLed = 10;
       robGreenLed = 20;
       robBlueLed = 30;
       robFlagsTx = 7;
       tvOn = true;
       enableTVRemote(robot);
       startOdometryCalibration(robot);
     },
     {' '},
     -1,
     [](Commands &c) {
       c.speed = c.red = c.green = c.blue = c.flagsTx = 0;
       c.flag0 = c.flag1 = 0;
     }},
    {"AfterResetUDisablesFirst",
     [] {
       tvOn = true;
       enableTVRemote(robot);
     },
     {' ', 'u'},
     -1,
     [](Commands &c) {
       c.tv = false;
       c.flag0 = 0;
     }},
    {"AfterResetSecondUEnablesAgain",
     [] {
       tvOn = true;
       enableTVRemote(robot);
     },
     {' ', 'u', 'u'},
     -1,
     unchanged},

    {"QQuits", nothing, {'q'}, -1, [](Commands &c) { c.exit = true; }},

    // Lower case only; unknown codes change nothing, the wheel speeds included.
    {"UpperCaseLettersDoNothing",
     [] { setSpeeds(20, 20, 20); },
     {'A', 'S', 'R', 'E', 'G', 'F', 'B', 'V', 'C', 'U', 'I', 'O', 'P', 'J', 'K', 'L', 'Q', 'H'},
     -1,
     unchanged},
    {"UnknownKeysDoNothing", [] { setSpeeds(20, -20, 20); }, {'x', 'z', '1', '\n', '=', '_'}, -1, unchanged},

    // Help stops the wheels, since no key drives them while it is shown, and swallows every key
    // until h, q included; everything else stays as it was.
    {"HelpStopsWheelsAndSwallowsKeysUntilH",
     [] { setSpeeds(20, 20, 20); },
     {'h', 'q', 'r', '+', ' ', KEY_UP, 'H', 'h'},
     1,
     [](Commands &c) { c.left = c.right = 0; }},
};

INSTANTIATE_TEST_SUITE_P(Console, KeyTable, ::testing::ValuesIn(keyCases),
                         [](const auto &info) { return std::string(info.param.name); });

int countOf(const std::string &text, const std::string &part) {
  int count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST_F(Keyboard, HelpIsDrawnAgainAfterEveryOtherKeyAndLeftOnH) {
  terminal->type({'h', 'q', 'x', 'h'});
  OutputCapture capture(stdout);
  handleKeyboardInput();
  const std::string shown = capture.text();
  EXPECT_EQ(countOf(shown, "*** HELP ***\n\r"), 3); // before the q, before the x, before the h
  EXPECT_EQ(countOf(shown, "the remainig bits are not used\n\r"), 3);
  EXPECT_FALSE(exitProg);
}

TEST_F(Keyboard, HelpIsDrawnAgainWhenNoKeyComes) {
  terminal->type({'h'});
  OutputCapture capture(stdout);
  std::thread closer([&capture] {
    // Only timed-out reads can draw the help a second time, since no key is waiting; h comes after.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (countOf(capture.text(), "*** HELP ***\n\r") < 2 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    terminal->typeWhileReading({'h'});
  });
  handleKeyboardInput();
  closer.join();
  EXPECT_GE(countOf(capture.text(), "*** HELP ***\n\r"), 2);
}

struct HelpKeyCase {
  const char *name;
  std::vector<int> keys;
  bool pressed;
};

void PrintTo(const HelpKeyCase &c, std::ostream *out) {
  *out << c.name;
}

class HelpKey : public Keyboard, public ::testing::WithParamInterface<HelpKeyCase> {};

// The help key test consumes what it reads: the next key read finds nothing waiting.
TEST_P(HelpKey, SeesOnlyLowerCaseHAndConsumesTheKey) {
  setSpeeds(20, 20, 20);
  terminal->type(GetParam().keys);
  EXPECT_EQ(HKeyPressed(), GetParam().pressed);
  press({}, 1);
  EXPECT_EQ(robLSpeed, 0);
  EXPECT_FALSE(exitProg);
}

const HelpKeyCase helpKeyCases[] = {
    {"LowerH", {'h'}, true},    {"UpperH", {'H'}, false}, {"Q", {'q'}, false},
    {"Arrow", {KEY_UP}, false}, {"NoKey", {}, false},
};

INSTANTIATE_TEST_SUITE_P(Console, HelpKey, ::testing::ValuesIn(helpKeyCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Keys that a terminal sends as escape sequences curses may not know: the numeric keypad in
// application mode (what keypad translation switches on), Alt with a letter, function keys that a
// terminal description leaves out. Each is one key press: keypad + and - act as + and -, the rest
// act as no key of the table, and none of their bytes is left over to act as a key of its own.
struct SequenceCase {
  const char *name;
  const char *bytes;
  std::function<void(Commands &)> changes;
};

const SequenceCase sequenceCases[] = {
    {"Keypad1", "\033Oq", unchanged},     // q would quit
    {"KeypadStar", "\033Oj", unchanged},  // j would put the robot to sleep
    {"KeypadSlash", "\033Oo", unchanged}, // o would switch obstacle avoidance on
    {"Keypad5", "\033Ou", unchanged},     // u would enable the TV remote
    {"KeypadDot", "\033On", unchanged},
    {"Keypad0", "\033Op", unchanged}, // p would switch cliff avoidance on
    {"KeypadEnter", "\033OM", unchanged},
    {"KeypadPlus", "\033Ok", [](Commands &c) { c.speed = 5; }}, // k would calibrate
    {"KeypadMinus", "\033Om", [](Commands &c) { c.speed = -5; }},
    {"AltQ", "\033q", unchanged},
    {"AltK", "\033k", unchanged},
    {"CtrlUp", "\033[1;5A", unchanged},
    {"UnknownFunctionKey", "\033[99~", unchanged},
    {"UnknownSs3Key", "\033O2q", unchanged},
};

struct SequenceParam {
  const char *terminalType;
  SequenceCase key;
};

void PrintTo(const SequenceParam &p, std::ostream *out) {
  *out << p.terminalType << " " << p.key.name;
}

std::vector<SequenceParam> sequenceParams() {
  std::vector<SequenceParam> params;
  for (const char *type : {"xterm-256color", "tmux-256color", "screen"}) {
    for (const SequenceCase &key : sequenceCases) {
      params.push_back({type, key});
    }
  }
  return params;
}

class TerminalSequences : public ::testing::TestWithParam<SequenceParam> {
protected:
  void SetUp() override {
    terminal_ = std::make_unique<PtyKeyboard>(GetParam().terminalType);
    const std::int32_t address = robot;
    setRobotAddresses(&address, 1);
    resetConsoleState();
    robAddress = robot;
    disableSleep(robot);
    resetFlagTX(robot);
    turnOffSmallLeds(robot);
  }
  void TearDown() override { terminal_.reset(); }

  // True when no byte is left for the next key read.
  static bool nothingLeft() {
    wtimeout(stdscr, 0);
    const int key = wgetch(stdscr);
    wtimeout(stdscr, 100);
    return key == ERR;
  }

  std::unique_ptr<PtyKeyboard> terminal_;
};

TEST_P(TerminalSequences, ActAsOneKeyOfTheTableOrNotAtAll) {
  setSpeeds(0, 20, 20);
  Commands expected = commandsNow();
  GetParam().key.changes(expected);
  terminal_->typeBytes(GetParam().key.bytes);
  handleKeyboardInput();
  EXPECT_EQ(commandsNow(), expected);
  EXPECT_TRUE(nothingLeft());
}

TEST_P(TerminalSequences, KeyTypedRightAfterStillActs) {
  terminal_->typeBytes(std::string(GetParam().key.bytes) + "r");
  handleKeyboardInput();
  handleKeyboardInput();
  EXPECT_EQ(robRedLed, 1);
  EXPECT_FALSE(exitProg);
  EXPECT_TRUE(nothingLeft());
}

INSTANTIATE_TEST_SUITE_P(Console, TerminalSequences, ::testing::ValuesIn(sequenceParams()),
                         [](const auto &info) {
                           std::string name =
                               std::string(info.param.terminalType) + "_" + info.param.key.name;
                           for (char &c : name) {
                             if (c == '-') {
                               c = '_';
                             }
                           }
                           return name;
                         });

// End of input: no key can ever come again, so the console quits as on q, also from the help screen.
TEST_F(Keyboard, EndOfInputQuits) {
  PtyKeyboard ending;
  setSpeeds(20, 20, 20);
  ending.hangUp();
  handleKeyboardInput();
  EXPECT_TRUE(exitProg);
  EXPECT_EQ(robLSpeed, 0);
  EXPECT_EQ(robRSpeed, 0);
}

TEST_F(Keyboard, EndOfInputEndsTheHelpScreenAndQuits) {
  PtyKeyboard ending;
  ending.type({'h'});
  OutputCapture capture(stdout);
  std::thread closer([&capture, &ending] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (countOf(capture.text(), "*** HELP ***\n\r") < 1 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ending.hangUp();
  });
  handleKeyboardInput(); // would never return if the help screen waited for an h that cannot come
  closer.join();
  EXPECT_TRUE(exitProg);
}

} // namespace
