// The base station's state, and coming back after an unplug or a missing base station.
#include <libusb.h>

#include <string>
#include <thread>

#include "link-fixture.h"
#include "output-capture.h"
#include "usb-comm/usb-comm.h"

using namespace morvik;
using namespace morvik::testing;
using namespace std::chrono_literals;

namespace {

using BaseStationStateTest = LinkTest;
using AutoReconnect = LinkTest;

constexpr const char *kLost = "base station lost, waiting for it\n";
constexpr const char *kBack = "base station back\n";

size_t occurrences(const std::string &text, const std::string &part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

// Everything printed on standard output and standard error while a test section runs.
class Printed {
public:
  void finish() {
    out = out_.stop();
    err = err_.stop();
  }
  std::string out, err;

private:
  OutputCapture out_{stdout}, err_{stderr};
};

// Pulls the simulated base station out; true once the library has found it lost.
bool unplugAndSeeItLost() {
  sim::unplug();
  return baseStationStateBecomes(2);
}

// After a replug: the base station open again and the robot answering; then stops and checks
// that the comeback was told once.
void expectBackOnceAfterReplug(int32_t robot, Printed &printed) {
  EXPECT_TRUE(baseStationStateBecomes(0));
  EXPECT_EQ(waitForUpdate(robot, 2'000'000), 0);
  stopCommunication();
  printed.finish();
  EXPECT_EQ(occurrences(printed.err, kBack), 1u);
}

// The packet group whose slot 0 a recorded packet carries, for robots registered from `first` on.
int32_t groupOf(const sim::CommandRecord &record, int32_t first) {
  return (slotAddress(record, 0) - first) / 4;
}

} // namespace

TEST_F(BaseStationStateTest, FollowsOpenLossAndStop) {
  EXPECT_EQ(getBaseStationState(), 1) << "nothing opened before a start";
  const int32_t robot = 10;
  startCommunication(&robot, 1);
  EXPECT_EQ(getBaseStationState(), 0);
  Printed printed;
  EXPECT_TRUE(unplugAndSeeItLost());
  const int outs = sim::callCounts().bulkOut;
  EXPECT_TRUE(eventually([&] { return sim::callCounts().bulkOut >= outs + 3; }));
  EXPECT_EQ(getBaseStationState(), 2) << "stays lost";
  stopCommunication();
  printed.finish();
  EXPECT_EQ(getBaseStationState(), 1) << "closed by the stop";

  // Without auto reconnect a loss is only reported, as ever: every exchange fails and says so.
  EXPECT_GE(occurrences(printed.out, "send error!\n"), 2u);
  EXPECT_GE(occurrences(printed.err, "bulk write error -4\n"), 2u);
  EXPECT_EQ(occurrences(printed.err, kLost), 0u);
}

TEST_F(BaseStationStateTest, NotOpenedWhenTheOpenFails) {
  const struct {
    const char *what;
    bool present;
    int initError;
  } cases[] = {{"no base station", false, 0}, {"libusb not usable", true, LIBUSB_ERROR_OTHER}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    sim::reset();
    sim::setDevicePresent(c.present);
    sim::setInitError(c.initError);
    const int32_t robot = 10;
    Printed printed;
    startCommunication(&robot, 1);
    EXPECT_EQ(getBaseStationState(), 1);
    stopCommunication();
    printed.finish();
    EXPECT_EQ(getBaseStationState(), 1);
  }
}

TEST_F(BaseStationStateTest, WithoutAutoReconnectAReplugIsNotUsed) {
  const int32_t robot = 10;
  startCommunication(&robot, 1);
  Printed printed;
  EXPECT_TRUE(unplugAndSeeItLost());
  sim::setDevicePresent(true);
  const int before = sim::callCounts().bulkOut;
  EXPECT_TRUE(eventually([&] { return sim::callCounts().bulkOut >= before + 50; }));
  EXPECT_EQ(getBaseStationState(), 2);
  EXPECT_EQ(sim::callCounts().open, 1) << "nothing tries to open it again";
  stopCommunication();
  printed.finish();
  EXPECT_GE(occurrences(printed.out, "send error!\n"), 50u);
}

TEST_F(AutoReconnect, UnplugAndReplugGoOnWithTheTableAndTheGroup) {
  constexpr int32_t kFirst = 100;
  int32_t robots[9];
  for (int32_t i = 0; i < 9; ++i) {
    robots[i] = kFirst + i;
  }
  setAutoReconnect(1);
  startCommunication(robots, 9);
  setRed(robots[0], 20);
  ASSERT_EQ(waitForUpdate(robots[0], 1'000'000), 0);
  ASSERT_EQ(getBaseStationState(), 0);

  // Hold the exchanges so that the group the lost exchange serves is known.
  stopTransferData();
  ASSERT_TRUE(communicationPaused());
  const auto before = sim::commandLog();
  ASSERT_FALSE(before.empty());
  const int32_t lostGroup = (groupOf(before.back(), kFirst) + 1) % 3;

  Printed printed;
  sim::unplug();
  resumeTransferData();
  EXPECT_TRUE(baseStationStateBecomes(2));
  setLeftSpeed(robots[8], 33); // set while the base station is away
  setRightSpeed(robots[8], -12);
  const int opensBefore = sim::callCounts().open;
  EXPECT_TRUE(eventually([&] { return sim::callCounts().open >= opensBefore + 2; }))
      << "it keeps trying to reopen";
  EXPECT_EQ(getBaseStationState(), 2);
  EXPECT_NE(sim::robot(robots[8])->leftSpeed, 33) << "nothing reached the robots meanwhile";

  sim::clearCommandLog();
  sim::setDevicePresent(true);
  EXPECT_TRUE(baseStationStateBecomes(0));
  EXPECT_TRUE(eventually([&] {
    const auto view = sim::robot(robots[8]);
    return view && view->leftSpeed == 33 && view->rightSpeed == -12;
  })) << "the speed set while unplugged reaches the robot after the replug";
  stopCommunication();
  printed.finish();

  const auto after = sim::commandLog();
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(groupOf(after.front(), kFirst), lostGroup) << "the group that failed is served first";
  EXPECT_EQ(sim::robot(robots[0])->red, 20) << "the table was not reset";

  EXPECT_EQ(occurrences(printed.err, kLost), 1u);
  EXPECT_EQ(occurrences(printed.err, kBack), 1u);
  EXPECT_LT(printed.err.find(kLost), printed.err.find(kBack));
  // The loss is told by its one line alone: not by an error pair of the exchange that found the
  // device gone before it, nor by a flood while waiting.
  EXPECT_EQ(occurrences(printed.out, "send error!\n") + occurrences(printed.out, "receive error!\n"), 0u)
      << printed.out;
  EXPECT_EQ(occurrences(printed.err, "bulk write error -4\n") + occurrences(printed.err, "bulk read error -4\n"),
            0u)
      << printed.err;
  EXPECT_EQ(printed.err.find("Could not find/open device"), std::string::npos) << "reopening is silent";
}

TEST_F(AutoReconnect, StartWithoutABaseStationWaitsForOne) {
  sim::setDevicePresent(false);
  setAutoReconnect(1);
  const int32_t robot = 10;
  Printed printed;
  startCommunication(&robot, 1);
  EXPECT_EQ(getBaseStationState(), 1);
  EXPECT_TRUE(eventually([] { return sim::callCounts().open >= 3; })) << "two reopen attempts";
  EXPECT_EQ(sim::callCounts().bulkOut + sim::callCounts().bulkIn, 0);
  setLeftSpeed(robot, 25);

  sim::setDevicePresent(true);
  EXPECT_TRUE(baseStationStateBecomes(0));
  EXPECT_EQ(waitForUpdate(robot, 2'000'000), 0);
  EXPECT_EQ(sim::robot(robot)->leftSpeed, 25);
  stopCommunication();
  printed.finish();

  EXPECT_EQ(printed.err, std::string("Could not find/open device\n") + kBack);
  EXPECT_EQ(printed.out, "") << "no exchange was tried while there was nothing to exchange with";
}

TEST_F(AutoReconnect, SwitchedOnAfterTheLossStillComesBack) {
  const int32_t robot = 10;
  startCommunication(&robot, 1);
  Printed printed;
  EXPECT_TRUE(unplugAndSeeItLost());
  sim::setDevicePresent(true);
  setAutoReconnect(1);
  expectBackOnceAfterReplug(robot, printed);
}

TEST_F(AutoReconnect, ABaseStationThatCannotBeClaimedIsNotBackAndLeaksNoHandle) {
  const int32_t robot = 10;
  setAutoReconnect(1);
  startCommunication(&robot, 1);
  Printed printed;
  EXPECT_TRUE(unplugAndSeeItLost());
  sim::setClaimError(LIBUSB_ERROR_BUSY); // another program holds it
  sim::setDevicePresent(true);
  EXPECT_TRUE(eventually([] { return sim::callCounts().claim >= 3; }));
  EXPECT_EQ(getBaseStationState(), 2);
  const auto calls = sim::callCounts();
  EXPECT_GE(calls.close, calls.open - 1) << "every handle that could not be claimed is closed again";

  sim::setClaimError(0);
  expectBackOnceAfterReplug(robot, printed);
}

TEST_F(AutoReconnect, StopWhileWaitingReturnsPromptly) {
  const struct {
    const char *what;
    bool unplugAfterStart;
  } cases[] = {{"missing at start", false}, {"lost while running", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    sim::reset();
    setAutoReconnect(1);
    sim::setDevicePresent(c.unplugAfterStart);
    const int32_t robot = 10;
    Printed printed;
    startCommunication(&robot, 1);
    if (c.unplugAfterStart) {
      sim::unplug();
    }
    const int opens = sim::callCounts().open;
    EXPECT_TRUE(eventually([&] { return sim::callCounts().open >= opens + 1; })) << "it is waiting";
    const auto started = std::chrono::steady_clock::now();
    stopCommunication();
    // Well under the 500 ms between two attempts: the wait is not slept out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 400ms);
    printed.finish();
    EXPECT_EQ(usbCommOpenedFlag, 0);
    EXPECT_EQ(getBaseStationState(), 1);
  }
}
