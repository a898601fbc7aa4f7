// Keys whose effect only the robot itself can show: typed on a real terminal, carried by the real
// library's communication thread to the simulated base station, and read back from the robot there.
#include "console-io.h"
#include "console-state-reset.h"
#include "console-state.h"
#include "output-capture.h"
#include "pty-keyboard.h"

#include <morvik-link.h>
#include <morvik-sim/control.h>

#include <curses.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

constexpr std::int32_t robot = 3000;

// True once the simulated robot satisfies the condition; the bound only catches a lost command.
bool robotReaches(const std::function<bool(const morvik::sim::RobotView &)> &condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    const auto view = morvik::sim::robot(robot);
    if (view && condition(*view)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

class RadioKeys : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    morvik::sim::reset();
    // A robot told to sleep ignores commands until it wakes; keep that short so every test meets an
    // awake robot.
    morvik::sim::setSleepDuration(std::chrono::milliseconds(100));
    terminal = new PtyKeyboard;
    robAddress = robot;
    startCommunication(&robAddress, 1);
  }
  static void TearDownTestSuite() {
    stopCommunication();
    delete terminal;
    terminal = nullptr;
  }

  void SetUp() override {
    resetConsoleState();
    robAddress = robot;
    disableSleep(robot);
    resetFlagTX(robot);
    turnOffSmallLeds(robot);
    ASSERT_TRUE(robotReaches([](const auto &r) { return !r.sleeping && r.smallLeds == 0 && r.flags0 == 0; }));
  }

  static void press(int key) {
    terminal->type({key});
    handleKeyboardInput();
  }

  static PtyKeyboard *terminal;
};

PtyKeyboard *RadioKeys::terminal = nullptr;

TEST_F(RadioKeys, SmallLedsKeySwitchesTheRobotsLedsOnAndOff) {
  press('c');
  EXPECT_TRUE(robotReaches([](const auto &r) { return r.smallLeds == 0xFF; }));
  press('c');
  EXPECT_TRUE(robotReaches([](const auto &r) { return r.smallLeds == 0x00; }));
}

TEST_F(RadioKeys, ResetSwitchesTheRobotsLedsOffAndClearsItsFlags) {
  press('c');
  press('u');
  press('i');
  ASSERT_TRUE(robotReaches([](const auto &r) { return r.smallLeds == 0xFF && r.flags0 == 0x07; }));
  press(' ');
  EXPECT_TRUE(robotReaches([](const auto &r) { return r.smallLeds == 0x00 && r.flags0 == 0x00; }));
}

TEST_F(RadioKeys, FlagTogglesReachTheRobot) {
  press('u');
  press('i');
  press('o');
  press('p');
  EXPECT_TRUE(robotReaches([](const auto &r) { return r.flags0 == 0xC7; }));
  press('o');
  EXPECT_TRUE(robotReaches([](const auto &r) { return r.flags0 == 0x87; }));
}

TEST_F(RadioKeys, SleepKeyPutsTheRobotToSleepAndWakesIt) {
  press('j');
  EXPECT_TRUE(robotReaches([](const auto &r) { return r.sleeping; }));
  press('j');
  // Once awake, it takes the normal command form again instead of being put back to sleep.
  EXPECT_TRUE(robotReaches([](const auto &r) { return !r.sleeping && r.flags0 == 0x00; }));
}

TEST_F(RadioKeys, CalibrationKeysAreActedOnByTheRobot) {
  const auto before = morvik::sim::robot(robot);
  ASSERT_TRUE(before);
  press('k');
  EXPECT_TRUE(robotReaches([&](const auto &r) { return r.sensorCalibrations > before->sensorCalibrations; }));
  press('l');
  EXPECT_TRUE(
      robotReaches([&](const auto &r) { return r.odometryCalibrations > before->odometryCalibrations; }));
}

// The help screen holds the main loop, so nothing else would send the robot new speeds while it is
// shown: the robot must stop when it opens, not drive on with the speeds of the pass before.
TEST_F(RadioKeys, OpeningTheHelpStopsTheRobot) {
  current_speed = 50;
  press(KEY_UP);
  // What the main loop does with the speeds after the key.
  setLeftSpeed(robot, robLSpeed);
  setRightSpeed(robot, robRSpeed);
  ASSERT_TRUE(robotReaches([](const auto &r) { return r.leftSpeed == 50 && r.rightSpeed == 50; }));

  terminal->type({'h'});
  bool stoppedWhileShown = false;
  std::thread user([&stoppedWhileShown] {
    stoppedWhileShown = robotReaches([](const auto &r) { return r.leftSpeed == 0 && r.rightSpeed == 0; });
    terminal->typeWhileReading({'h'});
  });
  {
    OutputCapture quiet(stdout);
    handleKeyboardInput(); // returns when the help is left
  }
  user.join();
  EXPECT_TRUE(stoppedWhileShown);
}

} // namespace
