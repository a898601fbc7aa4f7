// Low-CPU pacing: the switch (on, off, while running) and the results, which are the same in both
// modes. How long the waits take is the benchmark's business, not these tests'.
#include <atomic>
#include <thread>
#include <vector>

#include "link-fixture.h"
#include "morvik-lib/clock.h"
#include "morvik-lib/pacing.h"

using namespace morvik;
using namespace morvik::testing;
using namespace std::chrono_literals;

namespace {

// The switch outlives a single test, so it is put back to off before the link fixture starts and
// after it has shut down. A test may therefore leave it on without affecting the next one.
class Pacing : public LinkTest {
protected:
  void SetUp() override {
    setLowCpuPacing(0);
    LinkTest::SetUp();
  }
  void TearDown() override {
    LinkTest::TearDown();
    setLowCpuPacing(0);
  }
};

// Runs each test once with busy polling and once with low-CPU pacing.
class BothModes : public Pacing, public ::testing::WithParamInterface<bool> {
protected:
  // The parameter is applied last because Pacing::SetUp switches pacing off; in the other order
  // both runs would poll.
  void SetUp() override {
    Pacing::SetUp();
    setLowCpuPacing(GetParam() ? 1 : 0);
  }
};

// The three counters belong to the wait between exchanges, the wait of a paused thread and the
// wait for a delivery. A change in one of them is enough.
bool sleptMore(const PacingSleeps &now, const PacingSleeps &before) {
  return now.exchange != before.exchange || now.pause != before.pause || now.delivery != before.delivery;
}

// Waits until the simulator has received `more` further command packets.
void awaitExchanges(uint64_t more) {
  // The target is relative to the count at the call, so earlier packets do not satisfy it. A
  // failed ASSERT here returns from this helper only; the calling test records the failure and
  // goes on.
  const uint64_t target = sim::commandCount() + more;
  ASSERT_TRUE(eventually([&] { return sim::commandCount() >= target; }));
}

} // namespace

TEST_F(Pacing, TheSwitchTakesAnyNonZeroValueForOn) {
  EXPECT_FALSE(lowCpuPacing());
  const struct {
    int value;
    bool on;
  } cases[] = {{1, true}, {0, false}, {7, true}, {-1, true}, {0, false}};
  for (const auto &c : cases) {
    setLowCpuPacing(c.value);
    EXPECT_EQ(lowCpuPacing(), c.on) << c.value;
  }
}

TEST_F(Pacing, OffNoWaitEverSleeps) {
  const int32_t robots[2] = {10, 11};
  // An absent robot never answers, so the wait for it below runs through its whole 20 ms timeout,
  // which gives a sleeping wait ample time to show in the counters.
  sim::setRobotAbsent(11, true);
  const PacingSleeps before = pacingSleeps();
  startCommunication(robots, 2);
  awaitExchanges(20);
  EXPECT_EQ(waitForUpdate(11, 20'000), 1);
  stopTransferData();
  ASSERT_TRUE(communicationPaused());
  resumeTransferData();
  stopCommunication();
  EXPECT_FALSE(sleptMore(pacingSleeps(), before));
}

TEST_F(Pacing, OnTheThreadThePauseAndTheDeliveryWaitsSleep) {
  setLowCpuPacing(1);
  const int32_t robots[2] = {10, 11};
  sim::setRobotAbsent(11, true);
  const PacingSleeps atStart = pacingSleeps();
  startCommunication(robots, 2);
  // Checked without eventually(): the registration wait happens inside startCommunication, so its
  // sleeps are already counted when the call returns.
  EXPECT_GT(pacingSleeps().delivery, atStart.delivery) << "the registration waits";
  EXPECT_TRUE(eventually([&] { return pacingSleeps().exchange > atStart.exchange; }));

  stopTransferData();
  EXPECT_TRUE(eventually([&] { return pacingSleeps().pause > atStart.pause; }));
  ASSERT_TRUE(communicationPaused()); // the exchange under way completes
  // Read only after the pause is confirmed, since an exchange still under way would raise the
  // count.
  const uint64_t held = sim::commandCount();
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(sim::commandCount(), held) << "the pause still holds the exchanges";
  resumeTransferData();
  awaitExchanges(3);

  const uint64_t delivery = pacingSleeps().delivery;
  EXPECT_EQ(waitForUpdate(11, 20'000), 1);
  EXPECT_GT(pacingSleeps().delivery, delivery) << "a wait of the application's own";
}

TEST_F(Pacing, SwitchedWhileRunningTheThreadFollowsAndTheExchangesGoOn) {
  const int32_t robot = 10;
  startCommunication(&robot, 1);
  awaitExchanges(5);
  // The baseline is taken with exchanges already running, so the check covers steady operation and
  // not the start.
  const PacingSleeps busy = pacingSleeps();
  awaitExchanges(5);
  EXPECT_FALSE(sleptMore(pacingSleeps(), busy)) << "off: the thread polls";

  setLowCpuPacing(1);
  EXPECT_TRUE(eventually([&] { return pacingSleeps().exchange > busy.exchange; }));
  awaitExchanges(5);
  stopTransferData();
  EXPECT_TRUE(eventually([&] { return pacingSleeps().pause > busy.pause; }));
  resumeTransferData();
  awaitExchanges(5);

  setLowCpuPacing(0);
  awaitExchanges(3); // a wait that began before the switch has ended
  const PacingSleeps after = pacingSleeps();
  awaitExchanges(10);
  EXPECT_FALSE(sleptMore(pacingSleeps(), after)) << "off again: the thread polls";
  EXPECT_EQ(waitForUpdate(robot, 1'000'000), 0);
}

TEST_F(Pacing, AWaitUnderWayFollowsTheSwitch) {
  const int32_t robot = 10;
  startCommunication(&robot, 1);
  // Made absent after the start, so the registration completes normally but the wait below cannot
  // be satisfied. That wait lasts up to its 1 s timeout, leaving room for the switch after 20 ms.
  sim::setRobotAbsent(robot, true);
  const uint64_t before = pacingSleeps().delivery;
  std::atomic<bool> switched{false};
  std::thread toggler([&] {
    std::this_thread::sleep_for(20ms);
    setLowCpuPacing(1);
    switched = true;
  });
  EXPECT_EQ(waitForUpdate(robot, 1'000'000), 1);
  // Read before the join, because after it the flag would be true in any case. The assertion comes
  // after the join, since leaving the test with a joinable std::thread would terminate the
  // program.
  const bool switchedDuringTheWait = switched;
  toggler.join();
  ASSERT_TRUE(switchedDuringTheWait);
  EXPECT_GT(pacingSleeps().delivery, before) << "the wait began polling and went on sleeping";
}

// Nine robots at four slots per packet make three groups, whose slot 0 addresses are 100, 104 and
// 108.
TEST_P(BothModes, StartRegistersAndTheGroupsTakeTurns) {
  std::vector<int32_t> robots;
  for (int32_t n = 0; n < 9; ++n) {
    robots.push_back(100 + n);
  }
  startCommunication(robots.data(), 9);
  EXPECT_EQ(getRobotAddresses(nullptr, 0), 9);
  for (int32_t robot : {100, 104, 108}) {
    EXPECT_TRUE(deliveredOrAnswers(robot)) << "robot " << robot;
  }
  sim::clearCommandLog();
  // Seven packets give six transitions, which is two full rotations whichever group comes first.
  ASSERT_TRUE(eventually([] { return sim::commandLog().size() >= 7; }));
  const auto log = sim::commandLog();
  for (size_t n = 1; n < log.size(); ++n) {
    // A packet starting with 104 is group (104 - 100) / 4 = 1, so the next must start with 100 + 4
    // * 2 = 108. After 108, group 2, the modulo wraps back to 0 and 100 is expected.
    const int32_t group = (slotAddress(log[n - 1], 0) - 100) / 4;
    EXPECT_EQ(slotAddress(log[n], 0), 100 + 4 * ((group + 1) % 3)) << "packet " << n;
  }
}

TEST_P(BothModes, AGroupThatLeavesTheRotationHearsTheStopFirst) {
  int32_t list[8];
  for (int32_t i = 0; i < 8; ++i) {
    list[i] = 1000 + i;
  }
  startCommunication(list, 8);
  for (int32_t address : list) {
    setLeftSpeed(address, 50);
  }
  // Each robot must have received speed 50 first; otherwise a speed of 0 seen later would prove
  // nothing about a stop.
  for (int32_t address : list) {
    ASSERT_EQ(waitForUpdate(address, 1'000'000), 0);
  }
  setRobotAddresses(list, 1); // group 1 leaves: the registration waits until its stop went out
  // Indexes 4 to 7 are the group that left. The simulator's view shows what these robots last
  // received, although they are no longer registered.
  for (int32_t i = 4; i < 8; ++i) {
    EXPECT_TRUE(eventually([&] { return sim::robot(list[i])->leftSpeed == 0; }, 2s)) << "robot " << list[i];
  }
}

TEST_P(BothModes, DeliveryWaitResults) {
  const int32_t robots[2] = {10, 11};
  sim::setRobotAbsent(11, true);
  startCommunication(robots, 2);

  EXPECT_EQ(waitForUpdate(10, 1'000'000), 0);
  const int64_t start = nowMicros();
  EXPECT_EQ(waitForUpdate(11, 20'000), 1);
  EXPECT_GT(nowMicros() - start, 20'000) << "a timed-out wait never ends before its timeout";
  EXPECT_EQ(waitForUpdate(11, 0), 1) << "timeout 0: one look, then out";
  const auto started = std::chrono::steady_clock::now();
  // The timeout is 4000 s, so returning within a second shows that an unregistered address is
  // rejected before any waiting. The value fits an unsigned 32-bit count but not a signed one.
  EXPECT_EQ(waitForUpdate(12, 4'000'000'000u), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s) << "an unknown address returns at once";

  const uint8_t flags[2] = {0x01, 0x00};
  // Robot 20 is not in the registration made above, yet its command arrives, and the simulator's
  // view confirms the contents. Robot 21 is absent, so the same call ends with 1 after its 10 ms.
  EXPECT_EQ(sendMessageToRobot(20, 1, 2, 3, flags, 30, -30, 0x81, 1'000'000), 0);
  const auto view = sim::robot(20);
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(view->leftSpeed, 30);
  EXPECT_EQ(view->rightSpeed, -30);
  EXPECT_EQ(view->smallLeds, 0x81);
  sim::setRobotAbsent(21, true);
  EXPECT_EQ(sendMessageToRobot(21, 0, 0, 0, flags, 0, 0, 0, 10'000), 1);
}

TEST_P(BothModes, APausedThreadResumesAndStops) {
  const int32_t robot = 10;
  startCommunication(&robot, 1);
  stopTransferData();
  ASSERT_TRUE(communicationPaused());
  const uint64_t held = sim::commandCount();
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(sim::commandCount(), held);
  resumeTransferData();
  awaitExchanges(3);
  // The thread is paused again on purpose: stopCommunication has to end it without a resume coming
  // first.
  stopTransferData();
  stopCommunication(); // ends the paused thread; a hang here fails the test by its timeout
  EXPECT_EQ(usbCommOpenedFlag, 0);
  resumeTransferData();
}

TEST_P(BothModes, ThePacingWaitEndsOnlyPastItsLimit) {
  // The limits cover one already past, one at the present moment and some up to about 4 ms ahead.
  // For 0 and 1 the strict comparison matters: a reading equal to the limit is not yet past it.
  // The returned reading must also be a time already reached, hence the second check.
  for (int64_t ahead : {-1000, 0, 1, 250, 2000, 3999}) {
    const int64_t limit = nowMicros() + ahead;
    const int64_t reading = waitUntilPast(limit);
    EXPECT_GT(reading, limit) << ahead;
    EXPECT_GE(nowMicros(), reading) << ahead;
  }
}

INSTANTIATE_TEST_SUITE_P(Pacing, BothModes, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? "LowCpu" : "BusyPoll";
                         });
