// The Windows console's terminal functions: which console operations they make, and where the
// screen text goes relative to them.
#include "keyboard-fixture.h"

#include "console-io.h"
#include "console-state.h"
#include "output-capture.h"
#include "screen-text.h"

#include <string>

namespace morvik::console::testing {
namespace {

using Op = HostPlatform::Op;
using ConsoleScreens = PolledKeyboardTest;

TEST_F(ConsoleScreens, InitSetsTheConsoleSizeAndCloseDoesNothing) {
  initTerminal();
  EXPECT_EQ(platform().calls(), (std::vector<HostPlatform::Call>{{Op::SetSize}}));
  platform().clearCalls();
  closeTerminal();
  EXPECT_TRUE(platform().calls().empty());
}

TEST_F(ConsoleScreens, HelpKeyTestIsTheHeldStateOfH) {
  EXPECT_FALSE(HKeyPressed());
  platform().hold(vk::letter('Q'));
  EXPECT_FALSE(HKeyPressed());
  platform().hold(vk::letter('H'));
  EXPECT_TRUE(HKeyPressed());
  EXPECT_EQ(platform().keysTested(), (std::vector<int>{0x48, 0x48, 0x48}));
}

// Each drawing goes to the top left first and writes over the last one; nothing is cleared.
TEST_F(ConsoleScreens, RobotInfoIsDrawnFromTheTopLeftEachTime) {
  robProx[0] = 123;
  current_speed = 5;
  robLSpeed = 5;
  std::string expected;
  {
    OutputCapture reference(stdout);
    writeRobotInfoLines();
    expected = reference.text();
  }
  ASSERT_NE(expected.find("speed to send:  +5"), std::string::npos);

  OutputCapture capture(stdout);
  std::vector<std::size_t> outputAtMove;
  platform().onCall([&](const HostPlatform::Call &call) {
    if (call.op == Op::MoveCursor) {
      outputAtMove.push_back(capture.text().size());
    }
  });
  printRobotInfo();
  printRobotInfo();

  EXPECT_EQ(platform().calls(),
            (std::vector<HostPlatform::Call>{{Op::MoveCursor, 0, 0}, {Op::MoveCursor, 0, 0}}));
  EXPECT_EQ(outputAtMove, (std::vector<std::size_t>{0, expected.size()}));
  EXPECT_EQ(capture.text(), expected + expected);
}

} // namespace
} // namespace morvik::console::testing
