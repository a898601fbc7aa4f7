// The help and robot info screens, byte for byte, as printf and puts write them; the line after them.
#include "base-station-report.h"
#include "console-state-reset.h"
#include "console-state.h"
#include "output-capture.h"
#include "screen-text.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

namespace {

// Renders the screen from the current console values, so a test must set them before the call. The
// capture is local and covers just this one rendering.
std::string infoScreen() {
  OutputCapture capture(stdout);
  writeRobotInfoLines();
  return capture.text();
}

// The console values are globals that outlive a test. Resetting them first means a case has to set
// just the values it checks, and the others print as zero.
class ScreenText : public ::testing::Test {
protected:
  void SetUp() override { resetConsoleState(); }
};

// Every field holds a value of its own, so a swapped or dropped value shows up.
TEST_F(ScreenText, InfoScreenShowsEveryValueInItsPlace) {
  // The four sensor arrays get separate ranges, 1 to 8, 11 to 18, 21 to 24 and 31 to 34, so a
  // mix-up between arrays shows as clearly as one between indexes.
  for (int i = 0; i < 8; ++i) {
    robProx[i] = i + 1;
    robProxAmb[i] = i + 11;
  }
  for (int i = 0; i < 4; ++i) {
    robGround[i] = i + 21;
    robGroundAmb[i] = i + 31;
  }
  // The three axes try the four-character field with a sign, with padding and filled: -5 prints
  // after two blanks, 6 after three, and 1000 leaves none.
  robAccX = -5;
  robAccY = 6;
  robAccZ = 1000;
  robVertAngle = 45;
  robBattLevel = 3000;
  robBattPercent = 80;
  robFlagsRx = 5;
  robTvRemote = 7;
  robSelector = 12;
  robLeftMotSteps = 5;
  robRightMotSteps = -5;
  robXPos = 100;
  robYPos = -200;
  robTheta = 90;
  current_speed = 50;
  robLSpeed = 50;
  robRSpeed = -50;
  robRedLed = 1;
  robGreenLed = 2;
  robBlueLed = 3;
  // 200 is 12 * 16 + 8 and prints as 0xc8, which also pins the lower-case hex digits.
  robFlagsTx = 200;
  linkQualityToRob = 7.5;

  // Line ends are part of the check: section titles end in \r\n, while value rows use either \n\r
  // or \r\n. A terminal shows both alike, so only this comparison notices a change. The ground
  // rows also have two tabs before their third and fourth values.
  const std::string expected = "*****************************\n\r"
                               "*** RECEPTION robot -> pc ***\t\tPress h for help\n\r"
                               "*****************************\n\r"
                               "PROXIMITY\r\n"
                               "Prox0\t Prox1\t Prox2\t Prox3\t Prox4\t Prox5\t Prox6\t Prox7\r\n"
                               "   1\t    2\t    3\t    4\t    5\t    6\t    7\t    8\t\n\r"
                               "PROXIMITY AMBIENT\r\n"
                               "Prox0\t Prox1\t Prox2\t Prox3\t Prox4\t Prox5\t Prox6\t Prox7\r\n"
                               "  11\t   12\t   13\t   14\t   15\t   16\t   17\t   18\t\n\r"
                               "GROUND\r\n"
                               "ground0\t ground1\t ground2\t ground3\r\n"
                               "  21\t   22\t\t   23\t\t   24\t\n\r"
                               "GROUND AMBIENT\r\n"
                               "ground0\t ground1\t ground2\t ground3\r\n"
                               "  31\t   32\t\t   33\t\t   34\t\n\r"
                               "ACCELEROMETER\r\n"
                               "X:  -5\t Y:   6\t Z:1000\t\r\n"
                               "angle:  45 degrees (on vertical wall)\n\r"
                               "BATTERY\r\n"
                               "adc: 3000 (~ 80%)\n\r"
                               "FLAGS\r\n"
                               "0x05\n\r"
                               "TV REMOTE\r\n"
                               "07\n\r"
                               "SELECTOR\r\n"
                               "12\n\r"
                               "MOTORS ENCODERS\r\n"
                               "l: +0000000005 r: -0000000005\n\r"
                               "ODOMETRY\r\n"
                               "X: 100\t Y:-200\t theta:  90\t\r\n"
                               "****************************\n\r"
                               "*** TRANSFER robot <- pc ***\n\r"
                               "****************************\n\r"
                               "SPEED\r\n"
                               "speed to send: +50\t\r\n"
                               "left: +50\t right: -50\t\n\r"
                               "RGB LEDS\r\n"
                               "r:   1\t g:   2\t b:   3\t\n\r"
                               "FLAGS\r\n"
                               "0xc8\n\r"
                               "\nRF LINK QUALITY\r\n"
                               "  7.50 %\r\n";
  EXPECT_EQ(infoScreen(), expected);
}

// One value rendered in its context, so the check pins both the format and the line it lands on.
struct InfoCase {
  const char *name;
  // Runs after the fixture's reset, inside the test, so one case cannot leak its values into the
  // next.
  std::function<void()> given;
  // Must be specific enough to match in one place. Both flag sections have the title FLAGS, so
  // their cases include what follows: TV REMOTE after the received flags, RF LINK QUALITY after
  // the sent ones.
  const char *shows;
};

// GoogleTest finds this function by the argument type and prints the name in its messages; without
// it, it would dump the raw bytes of the struct.
void PrintTo(const InfoCase &c, std::ostream *out) {
  *out << c.name;
}

// The fixture already derives from Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in Test a second time.
class InfoValueFormat : public ScreenText, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(InfoValueFormat, RendersAsExpected) {
  GetParam().given();
  // PrintToString writes \r and \n as visible escapes; printed raw, they would break up the
  // message and hide a wrong line end.
  EXPECT_NE(infoScreen().find(GetParam().shows), std::string::npos)
      << "expected to find: " << ::testing::PrintToString(std::string(GetParam().shows));
}

// The cases sit at the edges of each format. TV remote and selector fill up to two digits with
// zeros but grow when needed: 7 gives 07 and 255 stays 255. Values above 127 check that the bytes
// are not shown as negative numbers.
const InfoCase infoCases[] = {
    {"ReceivedFlagsZero", [] { robFlagsRx = 0; }, "FLAGS\r\n0x00\n\rTV REMOTE"},
    {"ReceivedFlagsFive", [] { robFlagsRx = 5; }, "FLAGS\r\n0x05\n\rTV REMOTE"},
    {"ReceivedFlags200", [] { robFlagsRx = 200; }, "FLAGS\r\n0xc8\n\rTV REMOTE"},
    {"ReceivedFlagsAllBits", [] { robFlagsRx = 0xff; }, "FLAGS\r\n0xff\n\rTV REMOTE"},
    {"SentFlagsZero", [] { robFlagsTx = 0; }, "FLAGS\r\n0x00\n\r\nRF LINK QUALITY"},
    {"SentFlagsFive", [] { robFlagsTx = 5; }, "FLAGS\r\n0x05\n\r\nRF LINK QUALITY"},
    {"SentFlags200", [] { robFlagsTx = 200; }, "FLAGS\r\n0xc8\n\r\nRF LINK QUALITY"},
    {"TvRemoteSeven", [] { robTvRemote = 7; }, "TV REMOTE\r\n07\n\rSELECTOR"},
    {"TvRemoteUnsigned", [] { robTvRemote = 255; }, "TV REMOTE\r\n255\n\rSELECTOR"},
    {"SelectorTwelve", [] { robSelector = 12; }, "SELECTOR\r\n12\n\rMOTORS"},
    {"SelectorZero", [] { robSelector = 0; }, "SELECTOR\r\n00\n\rMOTORS"},
    {"SelectorUnsigned", [] { robSelector = 200; }, "SELECTOR\r\n200\n\rMOTORS"},
    {"MotorStepsPlusMinusFive",
     [] {
       // The format is a sign and ten zero-filled digits, so 5 becomes +0000000005.
       robLeftMotSteps = 5;
       robRightMotSteps = -5;
     },
     "l: +0000000005 r: -0000000005\n\r"},
    {"MotorStepsZeroCarrySign", [] {}, "l: +0000000000 r: +0000000000\n\r"},
    {"MotorStepsExtremes",
     [] {
       // The largest 32-bit magnitude, 2147483648, has exactly ten digits, so the extremes fill
       // the field and the row keeps its width.
       robLeftMotSteps = INT32_MIN;
       robRightMotSteps = INT32_MAX;
     },
     "l: -2147483648 r: +2147483647\n\r"},
    {"SpeedZero", [] { current_speed = 0; }, "speed to send:  +0\t\r\n"},
    {"SpeedFifty", [] { current_speed = 50; }, "speed to send: +50\t\r\n"},
    {"SpeedMinusHundred", [] { current_speed = -100; }, "speed to send: -100\t\r\n"},
    {"WheelSpeeds",
     [] {
       // Speeds have three characters, sign included: 0 prints as +0 after one blank, while -100
       // needs four and makes the row one character longer instead of being cut.
       robLSpeed = 0;
       robRSpeed = -100;
     },
     "left:  +0\t right: -100\t\n\r"},
    {"LinkQualityHundred", [] { linkQualityToRob = 100.0; }, "\nRF LINK QUALITY\r\n100.00 %\r\n"},
    {"LinkQualitySevenAndAHalf", [] { linkQualityToRob = 7.5; }, "\nRF LINK QUALITY\r\n  7.50 %\r\n"},
    {"LinkQualityUnregistered", [] { linkQualityToRob = -1.0; }, "\nRF LINK QUALITY\r\n -1.00 %\r\n"},
    {"BatteryPercentField",
     [] {
       // 812 gets one blank in its four places. 100 fills all three percent places, so the blank
       // seen with a two-digit percentage disappears.
       robBattLevel = 812;
       robBattPercent = 100;
     },
     "adc:  812 (~100%)\n\r"},
    {"LedLevels",
     [] {
       // The highest level, zero and a single digit each take three places, so the columns stay
       // put as the levels change.
       robRedLed = 100;
       robGreenLed = 0;
       robBlueLed = 7;
     },
     "r: 100\t g:   0\t b:   7\t\n\r"},
};

// The case name becomes part of the test name, so it must be unique in the table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Console, InfoValueFormat, ::testing::ValuesIn(infoCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The expected text contains no console value, so this test needs no fixture and no reset.
TEST(HelpText, WritesTheThirtyEightLinesInOrder) {
  // Section titles start with a line end of their own, which leaves a blank line above them; title
  // and blank count as one of the 38. The keyboard tests search for the HELP banner and for the
  // last line, so changing either text means changing those tests too.
  const std::string expected = "************\n\r"
                               "*** HELP ***\n\r"
                               "************\n\r"
                               "\n\rMOVEMENT: when no key is pressed the speed sent to robot is 0\n\r"
                               "+: increase speed used to control the robot\n\r"
                               "-: decrease speed used to control the robot\n\r"
                               "Arrow up: both motors forward\n\r"
                               "Arrow down: both motors backward\n\r"
                               "Arrow left: motor right forward\n\r"
                               "Arrow right: motor left forward\n\r"
                               "a: pivot counterclockwise (motor right forward, motor left backward)\n\r"
                               "s: pivot clockwise (motor right backward, motor left forward)\n\r"
                               "\n\rRGB COLOR:\n\r"
                               "r: red power increase (max 100)\n\r"
                               "e: red power decrease (min 0)\n\r"
                               "g: green power increase (max 100)\n\r"
                               "f: green power decrease (min 0)\n\r"
                               "b: blue power increase (max 100)\n\r"
                               "v: blue power decrease (min 0)\n\r"
                               "\n\rGREEN LEDS:\n\r"
                               "c: turn all small green leds on/off (toggle)\n\r"
                               "\n\rFLAGS:\n\r"
                               "u: enable/disable tv remote receiver (toggle)\n\r"
                               "i: turn all IR emitters on/off (toggle)\n\r"
                               "o: enable/disable obstacle avoidance (toggle)\n\r"
                               "p: enable/disable cliff avoidance (toggle)\n\r"
                               "j: goto sleep (the robot sleep for 1 minute)\n\r"
                               "k: calibrate all sensors (proximity, ground, accelerometer)\n\r"
                               "l: start odometry calibration\n\r"
                               "\n\rOTHERS:\n\r"
                               "spacebar: reset\n\r"
                               "h: enter/exit help\n\r"
                               "q: quit\n\r"
                               "\n\rFLAGS received:\n\r"
                               "bit0: 0 = robot not in charge; 1 = robot in charge\n\r"
                               "bit1: 0 = button pressed; 1 = button not pressed\n\r"
                               "bit2: 0 = robot not charged; 1 = robot charged completely\n\r"
                               "the remainig bits are not used\n\r";
  OutputCapture capture(stdout);
  writeHelpLines();
  EXPECT_EQ(capture.text(), expected);
}

} // namespace

// These lines end in a plain \n, unlike the rows of the two screens.
TEST(BaseStationEndLine, OnlyWhenTheBaseStationNeverWorkedOrWentAway) {
  // Just 1 and 2 print something. 0 is silent, and so are 3 and -1, the neighbours of the range 0
  // to 2, which pins that other numbers do not fall into one of the messages.
  const struct {
    int32_t state;
    const char *printed;
  } cases[] = {
      {0, ""},
      {1, "The base station was never opened: none was found, or it could not be opened.\n"},
      {2, "The base station was lost while the console ran: it was unplugged.\n"},
      {3, ""},
      {-1, ""},
  };
  for (const auto &c : cases) {
    // All states share one assertion, so the trace adds the state to a failure message to tell
    // which pass failed.
    SCOPED_TRACE(c.state);
    // A new capture for each pass keeps the text of one state out of the comparison for the next.
    OutputCapture capture(stdout);
    reportBaseStation(c.state, stdout);
    EXPECT_EQ(capture.text(), c.printed);
  }
}
