#include <thread>
#include <vector>

#include "link-fixture.h"
#include "morvik-lib/comm-thread.h"

using namespace morvik;
using namespace morvik::testing;
using namespace std::chrono_literals;

namespace {

std::vector<int32_t> addresses(int32_t first, int32_t count) {
  std::vector<int32_t> list;
  for (int32_t n = 0; n < count; ++n) {
    list.push_back(first + n);
  }
  return list;
}

// Slot 0 addresses of the packets logged from now on, once `count` more have arrived.
std::vector<int32_t> nextFirstSlots(size_t count) {
  sim::clearCommandLog();
  EXPECT_TRUE(eventually([&] { return sim::commandLog().size() >= count; }));
  std::vector<int32_t> firsts;
  for (const auto &record : sim::commandLog()) {
    firsts.push_back(slotAddress(record, 0));
  }
  return firsts;
}

using CommThreadTest = LinkTest;

} // namespace

TEST(PacketGroups, StepWrapsAfterTheLastGroupThatHoldsARobot) {
  const struct {
    int32_t group;
    uint32_t robots;
    int32_t next;
  } cases[] = {{0, 0, 0}, {0, 1, 0}, {0, 4, 0},     {0, 5, 1},    {1, 5, 0},
               {1, 9, 2}, {2, 9, 0}, {23, 100, 24}, {24, 100, 0}, {5, 8, 0}};
  for (const auto &c : cases) {
    EXPECT_EQ(nextPacketGroup(c.group, c.robots), c.next) << c.group << " of " << c.robots;
  }
}

TEST_F(CommThreadTest, RotationServesEveryGroupInTurn) {
  const struct {
    int32_t robots;
    size_t groups;
  } cases[] = {{1, 1}, {5, 2}, {100, 25}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.robots);
    const auto list = addresses(1000, c.robots);
    startCommunication(list.data(), c.robots);
    const auto firsts = nextFirstSlots(3 * c.groups + 1);
    // Consecutive packets step through groups 0, 1, ... G-1 and wrap.
    for (size_t n = 1; n < firsts.size(); ++n) {
      const int32_t group = (firsts[n - 1] - 1000) / 4;
      const int32_t expected = static_cast<int32_t>((group + 1) % c.groups);
      EXPECT_EQ(firsts[n], 1000 + 4 * expected) << "packet " << n;
    }
    stopCommunication();
  }
}

TEST_F(CommThreadTest, PartlyFilledLastGroupCarriesWhatTheSpareRowsHold) {
  for (int32_t i = 5; i < 8; ++i) {
    robotAddress[i] = 7000 + i; // left over from an earlier registration
  }
  const auto list = addresses(1000, 5);
  startCommunication(list.data(), 5);
  sim::clearCommandLog();
  ASSERT_TRUE(eventually([] { return sim::commandLog().size() >= 4; }));
  bool sawGroup1 = false;
  for (const auto &record : sim::commandLog()) {
    if (slotAddress(record, 0) == 1004) {
      sawGroup1 = true;
      EXPECT_EQ(slotAddress(record, 1), 7005);
      EXPECT_EQ(slotAddress(record, 3), 7007);
    }
  }
  EXPECT_TRUE(sawGroup1);
}

TEST_F(CommThreadTest, LoweringTheCountServesTheCurrentGroupOnceMoreThenWraps) {
  const auto list = addresses(1000, 12);
  startCommunication(list.data(), 12);
  stopTransferData();
  ASSERT_TRUE(communicationPaused()); // the exchange under way completes
  currPacketId = 2;
  currNumRobots = 4;
  sim::clearCommandLog();
  resumeTransferData();
  ASSERT_TRUE(eventually([] { return sim::commandLog().size() >= 4; }));
  const auto log = sim::commandLog();
  EXPECT_EQ(slotAddress(log[0], 0), 1008);
  for (size_t n = 1; n < log.size(); ++n) {
    EXPECT_EQ(slotAddress(log[n], 0), 1000) << "packet " << n;
  }
}

TEST_F(CommThreadTest, PauseHoldsTheExchangesUntilResumed) {
  stopTransferData(); // before the start: the thread starts paused
  const int32_t robot = 1000;
  startCommunication(&robot, 1);
  ASSERT_TRUE(pauseTurnsPass(10));
  EXPECT_EQ(sim::commandCount(), 0u);
  resumeTransferData();
  ASSERT_TRUE(eventually([] { return sim::commandCount() >= 3; }));
  stopTransferData();
  ASSERT_TRUE(communicationPaused());
  const auto held = sim::commandCount();
  ASSERT_TRUE(pauseTurnsPass(10));
  EXPECT_EQ(sim::commandCount(), held);
  resumeTransferData();
}

TEST_F(CommThreadTest, LinkQualityStartsAt100AndFallsForASilentRobot) {
  const int32_t robot = 1000;
  EXPECT_EQ(getRFQuality(robot), -1.0);
  sim::setRobotAbsent(robot, true);
  // Registered from the first exchange of the window on, so every exchange of it counts.
  registerDirectly({robot});
  startCommunication(&robot, 1);
  EXPECT_EQ(getRFQuality(robot), 100.0) << "before the first window ends";
  EXPECT_EQ(getRFQuality(robot + 1), -1.0);
  ASSERT_TRUE(eventually([&] { return getRFQuality(robot) < 100.0; }, 12s));
  EXPECT_EQ(getRFQuality(robot), 0.0) << "one group: the robot failed every exchange";
}

TEST_F(CommThreadTest, LinkQualityOfASilentRobotIsZeroWithSeveralGroups) {
  // Twelve robots in three groups: the silent robot misses every one of its own exchanges, whatever
  // the other groups' exchanges bring.
  const auto list = addresses(1000, 12);
  sim::setRobotAbsent(1000, true);
  registerDirectly(list);
  startCommunication(list.data(), 12);
  ASSERT_TRUE(eventually([] { return getRFQuality(1000) < 100.0; }, 12s));
  EXPECT_EQ(getRFQuality(1000), 0.0);
  EXPECT_EQ(getRFQuality(1004), 100.0);
  EXPECT_EQ(getRFQuality(1011), 100.0);
  for (int32_t i = 12; i < kMaxRobots; ++i) {
    EXPECT_EQ(numOfErrors[i], 0.0) << "spare rows count no errors";
  }
}

using LinkQualityWindow = ManualExchangeTest;

TEST_F(LinkQualityWindow, IsTheShareOfTheRobotsOwnExchangesThatBroughtData) {
  // One probe robot answers in `answers` of its ten own exchanges; the others always answer. With
  // one packet group that is also the share of all exchanges, as it always was.
  const struct {
    int32_t robots;
    int32_t probe; // robot index
    int answers;
  } cases[] = {{1, 0, 0},   {1, 0, 5},    {4, 3, 7},    {5, 4, 0},    {5, 0, 10},
               {12, 0, 0},  {12, 11, 5},  {100, 0, 0},  {100, 99, 3}, {100, 50, 10}};
  constexpr int kRounds = 10;
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.robots << " robots, index " << c.probe << " answers " << c.answers);
    clearTableKeepingHeader();
    const auto list = addresses(2000, c.robots);
    registerDirectly(list);
    for (int32_t address : list) {
      sim::setRobotAbsent(address, false); // an earlier case's probe
    }
    const int32_t groups = MORVIK_PACKET_GROUPS(c.robots);
    for (int round = 0; round < kRounds; ++round) {
      sim::setRobotAbsent(list[static_cast<size_t>(c.probe)], round >= c.answers);
      for (int32_t group = 0; group < groups; ++group) {
        exchange(group);
      }
    }
    numOfPackets = kRounds * groups; // as the thread counts them
    closeStatisticsWindow();
    EXPECT_NEAR(getRFQuality(list[static_cast<size_t>(c.probe)]), 100.0 * c.answers / kRounds, 1e-9);
    const int32_t other = c.probe == 0 ? c.robots - 1 : 0;
    if (other != c.probe) {
      EXPECT_EQ(getRFQuality(list[static_cast<size_t>(other)]), 100.0);
    }
  }
}

TEST_F(LinkQualityWindow, AWindowThatNeverServedTheRobotKeepsItsValue) {
  registerDirectly(addresses(2000, 8));
  sim::setRobotAbsent(2004, true);
  exchange(1, 4);
  closeStatisticsWindow();
  ASSERT_EQ(getRFQuality(2004), 0.0);
  exchange(0, 4); // only the other group
  closeStatisticsWindow();
  EXPECT_EQ(getRFQuality(2004), 0.0) << "no exchange of its own: nothing new about the robot";
  EXPECT_EQ(getRFQuality(2000), 100.0);
}

TEST_F(CommThreadTest, AWindowEndClearsTheCountsOfEveryIndexAtOrAboveTheCount) {
  // Counts as they stand when a window ends: registered robots 0..4 and leftovers above them,
  // from robots that were registered there before the count was lowered.
  const struct {
    int32_t index;
    double errors;
    double percentage; // expected after the window end; -1: unchanged
  } cells[] = {{0, 0, 0.0}, {2, 10, 10.0}, {4, 100, 100.0}, {5, 60, -1}, {6, 400, -1}, {99, 7, -1}};
  currNumRobots = 5;
  numOfPackets = 100;
  for (const auto &c : cells) {
    numOfErrors[c.index] = c.errors;
    numOfExchanges[c.index] = 100;
    errorPercentage[c.index] = 33.0;
  }
  closeStatisticsWindow();
  for (const auto &c : cells) {
    EXPECT_EQ(numOfErrors[c.index], 0.0) << "index " << c.index;
    EXPECT_EQ(numOfExchanges[c.index], 0.0) << "index " << c.index;
    EXPECT_EQ(errorPercentage[c.index], c.percentage < 0 ? 33.0 : c.percentage) << "index " << c.index;
  }

  // A healthy robot registered at index 6 afterwards: its first window holds only its own counts.
  currNumRobots = 8;
  registerDirectly({1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007});
  numOfPackets = 50;
  for (int32_t i = 0; i < 8; ++i) {
    numOfExchanges[i] = 50;
  }
  closeStatisticsWindow();
  for (int32_t i = 0; i < 8; ++i) {
    const double quality = getRFQuality(1000 + i);
    EXPECT_GE(quality, 0.0) << "index " << i;
    EXPECT_LE(quality, 100.0) << "index " << i;
  }
  EXPECT_EQ(getRFQuality(1006), 100.0);
}

TEST_F(CommThreadTest, ARobotRegisteredAboveALoweredCountStartsWithItsOwnLinkQuality) {
  // Index 6 fails every reply while registered; then the count goes down to 5 for a window, and a
  // healthy robot takes index 6.
  auto list = addresses(1000, 8);
  registerDirectly({1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007});
  sim::setRobotAbsent(1006, true);
  sim::setRobotAbsent(1000, true); // shows when a window has ended
  startCommunication(list.data(), 8);
  ASSERT_TRUE(exchangesPass(20)); // index 6 has failed ten replies
  setRobotAddresses(list.data(), 5);
  ASSERT_TRUE(eventually([] { return getRFQuality(1000) < 100.0; }, 12s)) << "the first window ends";
  sim::setRobotAbsent(1000, false);
  list[6] = 1106; // a robot that answers
  setRobotAddresses(list.data(), 8);
  // About 50 after the first window (silent, two groups), near 100 after the second.
  ASSERT_TRUE(eventually([] { return getRFQuality(1000) > 90.0; }, 12s)) << "the second window ends";
  EXPECT_EQ(getRFQuality(1106), 100.0) << "the previous robot's failures counted against it";
}
