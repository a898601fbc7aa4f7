/*
 * Opens the link to one simulated robot once for the whole suite, then resets the console state,
 * the host platform and the robot's flags before each test.
 */
#include "keyboard-fixture.h"

#include "console-io.h"
#include "console-state-reset.h"
#include "console-state.h"

#include <morvik-link.h>
#include <morvik-sim/control.h>

namespace morvik::console::testing {

const std::vector<int> &examinationOrder() {
  static const std::vector<int> order{0x25, 0x27, 0x28, 0x26, 0x6B, 0x6D, 0x20, 'A', 'S', 'R', 'E', 'G', 'F',
                                      'B',  'V',  'U',  'I',  'O',  'P',  'J',  'C', 'K', 'L', 'H', 'Q'};
  return order;
}

void PolledKeyboardTest::SetUpTestSuite() {
  sim::reset();
  static std::int32_t address = robotAddress;
  startCommunication(&address, 1);
}

void PolledKeyboardTest::TearDownTestSuite() {
  stopCommunication();
}

void PolledKeyboardTest::SetUp() {
  resetConsoleState();
  robAddress = robotAddress;
  platform().reset();
  resumeTransferData();
  disableSleep(robotAddress);
  resetFlagTX(robotAddress);
  turnOffSmallLeds(robotAddress);
}

void PolledKeyboardTest::TearDown() {
  platform().reset();
  // Needed after a test that stopped the exchanges, even if it ended early.
  resumeTransferData();
}

void PolledKeyboardTest::runToNextExamination() {
  // A failed ASSERT leaves only this function; the calling test goes on with its own checks.
  ASSERT_EQ(delayCounter, 0U) << "not at the start of a sampling period";
  for (int call = 0; call < 41; ++call) {
    handleKeyboardInput();
  }
  ASSERT_EQ(delayCounter, 0U);
}

} // namespace morvik::console::testing
