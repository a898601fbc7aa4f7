// The command timeout and stopRobots(): robots whose speeds the program stopped writing are sent
// speed 0, each on its own; stopRobots() stops them all and says how many did not confirm.
#include <algorithm>
#include <climits>
#include <functional>
#include <thread>
#include <vector>

#include "link-fixture.h"
#include "morvik-lib/clock.h"
#include "morvik-lib/command-timeout.h"

using namespace morvik;
using namespace morvik::testing;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t kTimeoutMs = 300;
constexpr int64_t kTimeoutMicros = int64_t{kTimeoutMs} * 1000;

// The speed byte of a wheel speed, as the codec writes it (sign and magnitude, bit 7 forward).
uint8_t speedByte(int8_t value) {
  return value >= 0 ? static_cast<uint8_t>(value | 0x80) : static_cast<uint8_t>(-value);
}

// The left and right speed bytes the robot at `address` got in a logged packet; false when the
// packet does not carry it.
bool speedBytesFor(const sim::CommandRecord &record, int32_t address, uint8_t &left, uint8_t &right) {
  for (int k = 0; k < 4; ++k) {
    if (slotAddress(record, k) == (address & 0xFFFF)) {
      right = slotByte(record, k, 4);
      left = slotByte(record, k, 5);
      return true;
    }
  }
  return false;
}

bool simRobotDrives(int32_t address, int8_t left, int8_t right) {
  const auto robot = sim::robot(address);
  return robot && robot->leftSpeed == left && robot->rightSpeed == right;
}

// Writes the speeds again and again, a heartbeat, until the simulated robot has them: however
// late this thread runs on a loaded machine, the command timeout cannot run out meanwhile.
bool driveUntilHeard(int32_t address, int8_t left, int8_t right) {
  return eventually([&] {
    setLeftSpeed(address, left);
    setRightSpeed(address, right);
    return simRobotDrives(address, left, right);
  });
}

// True once the simulated robot has stood still over ten exchanges (its wheels slow down first).
bool simRobotComesToRest(int32_t address) {
  auto pose = sim::robot(address);
  uint64_t sampled = sim::commandCount();
  return eventually([&] {
    if (sim::commandCount() < sampled + 10) {
      return false;
    }
    const auto now = sim::robot(address);
    const bool still = now->x == pose->x && now->y == pose->y && now->headingDeg == pose->headingDeg;
    pose = now;
    sampled = sim::commandCount();
    return still;
  });
}

std::vector<int32_t> addresses(int32_t first, int32_t count) {
  std::vector<int32_t> list;
  for (int32_t n = 0; n < count; ++n) {
    list.push_back(first + n);
  }
  return list;
}

using CommandTimeout = LinkTest;
using StopRobots = LinkTest;

// The table alone: which writes count, judged at chosen clock readings.
class CommandTimeoutRules : public TableTest {
protected:
  void SetUp() override {
    TableTest::SetUp();
    registerDirectly({3000, 3001, 3002, 3003});
    setCommandTimeout(kTimeoutMs);
  }
  // Runs the check of the robots of group 0 as the exchange does, at clock reading `now`.
  static void checkAt(int64_t now) {
    SideLock lock(Side::Tx);
    applyCommandTimeout(0, kRobotsPerGroup, now);
  }
};

} // namespace

TEST_F(CommandTimeoutRules, EveryWriteOfASpeedCountsAndOnlyThose) {
  const uint8_t flags[2] = {0, 0};
  static const int32_t kAddresses[4] = {3000, 3001, 3002, 3003};
  static const uint8_t kColours[4] = {1, 1, 1, 1};
  static const uint8_t kFlags[8] = {};
  static const int8_t kSpeeds[4] = {25, 25, 25, 25};
  const struct {
    const char *write;
    std::function<void()> run;
    bool counts;
  } writes[] = {
      {"setLeftSpeed", [] { setLeftSpeed(3000, 25); }, true},
      {"setRightSpeed", [] { setRightSpeed(3000, 25); }, true},
      {"setLeftSpeedForAll", [] { setLeftSpeedForAll(kSpeeds); }, true},
      {"setRightSpeedForAll", [] { setRightSpeedForAll(kSpeeds); }, true},
      {"setCompletePacket", [&] { setCompletePacket(3000, 1, 1, 1, flags, 25, 25, 0); }, true},
      {"setCompletePacketForAll",
       [] { setCompletePacketForAll(kAddresses, kColours, kColours, kColours, kFlags, kSpeeds, kSpeeds, kColours); },
       true},
      {"the same speed again", [] { setLeftSpeed(3000, 0); }, true},
      // Last of those that count: it registers its robot alone (communication is stopped, so it
      // does not wait).
      {"sendMessageToRobot", [&] { sendMessageToRobot(3000, 1, 1, 1, flags, 25, 25, 0, 0); }, true},
      {"setRed", [] { setRed(3000, 50); }, false},
      {"turnOnSmallLeds", [] { turnOnSmallLeds(3000); }, false},
      {"turnOnAllIRs", [] { turnOnAllIRs(3000); }, false},
  };
  for (const auto &w : writes) {
    SCOPED_TRACE(w.write);
    // Driving since long ago: the last speed write is older than any timeout.
    setLeftSpeed(3000, 25);
    setRightSpeed(3000, 25);
    speedStamp[0] = 2; // a write at clock reading 0
    const int64_t before = nowMicros();
    w.run();
    const int64_t after = nowMicros();
    checkAt(before + kTimeoutMicros); // not more than the timeout after the write
    EXPECT_EQ(commandTimedOut(3000), w.counts ? 0 : 1);
    checkAt(after + kTimeoutMicros + 1);
    EXPECT_EQ(commandTimedOut(3000), 1) << "the write is more than the timeout ago";
    EXPECT_EQ(getLeftSpeed(3000), 0);
    EXPECT_EQ(getRightSpeed(3000), 0);
  }
}

TEST_F(CommandTimeoutRules, EachRobotCountsOnItsOwnAndNeverGivenASpeedIsNotTouched) {
  setLeftSpeed(3000, 40);
  setRightSpeed(3001, -40);
  turnOnAllIRs(3002);                              // commands, but never a speed
  const int64_t later = nowMicros() + kTimeoutMicros + 1;
  setLeftSpeed(3001, -40);                         // 3001 written again, at a later time
  speedStamp[1] = (later - kTimeoutMicros + 1) * 2; // ... as if just before `later`
  checkAt(later);
  EXPECT_EQ(commandTimedOut(3000), 1);
  EXPECT_EQ(commandTimedOut(3001), 0) << "written within the timeout";
  EXPECT_EQ(getLeftSpeed(3001), -40);
  EXPECT_EQ(commandTimedOut(3002), 0) << "never given a speed";
  EXPECT_EQ(getFlagTX(3002, 0), static_cast<int32_t>(MORVIK_FLAG0_ALL_IRS)) << "its other commands stay";
  EXPECT_EQ(commandTimedOut(3004), 0) << "not registered";
}

// The pause loop's sweep checks every robot under mutexTx, but a setter of a robot outside the
// packet group being served writes without it. A speed written between the timeout's mark and its
// clearing must survive, as the stamp then says the robot was not stopped.
TEST_F(CommandTimeoutRules, ASpeedWrittenAsTheTimeoutStopsTheRobotStays) {
  registerDirectly({3000, 3001, 3002, 3003, 3004, 3005, 3006, 3007});
  currPacketId = 0; // 3005 is in group 1: its setters take no lock
  setLeftSpeed(3005, 25);
  setRightSpeed(3005, 25);
  speedStamp[5] = 2; // a write at clock reading 0: long expired
  std::thread writer;
  afterTimeoutMarkForTest = [&](int32_t index) {
    if (index != 5) {
      return;
    }
    writer = std::thread([] {
      setLeftSpeed(3005, 40);
      setRightSpeed(3005, 40);
    });
    // The setter's note and left speed are in before the clearing goes on.
    ASSERT_TRUE(eventually([] { return leftSpeed[5] == 40; }));
  };
  {
    SideLock lock(Side::Tx);
    applyCommandTimeout(0, kMaxRobots, nowMicros());
  }
  writer.join();
  afterTimeoutMarkForTest = nullptr;
  EXPECT_EQ(commandTimedOut(3005), 0);
  EXPECT_EQ(getLeftSpeed(3005), 40) << "the write after the mark was undone";
  EXPECT_EQ(getRightSpeed(3005), 40);
}

TEST_F(CommandTimeoutRules, OffMeansNoCheckAndARegistrationForgetsTheWrites) {
  const int64_t written = nowMicros();
  setLeftSpeed(3000, 40);
  setCommandTimeout(0);
  EXPECT_EQ(getCommandTimeout(), 0u);
  checkAt(INT64_MAX / 4);
  EXPECT_EQ(commandTimedOut(3000), 0);
  EXPECT_EQ(getLeftSpeed(3000), 40);

  setCommandTimeout(UINT32_MAX);
  EXPECT_EQ(getCommandTimeout(), UINT32_MAX);
  checkAt(written + int64_t{UINT32_MAX} * 1000);
  EXPECT_EQ(commandTimedOut(3000), 0) << "the longest timeout has not run out";

  setCommandTimeout(kTimeoutMs);
  const int32_t again[4] = {3000, 3001, 3002, 3003};
  setRobotAddresses(again, 4); // clears the commands: the robot stands and was given no speed since
  checkAt(nowMicros() + kTimeoutMicros * 10);
  EXPECT_EQ(commandTimedOut(3000), 0);
}

TEST_F(CommandTimeout, TheStoppedRobotStopsAndANewSpeedResumesIt) {
  const int32_t robot = 1000;
  startCommunication(&robot, 1);
  setCommandTimeout(kTimeoutMs);
  ASSERT_TRUE(driveUntilHeard(robot, 40, 40));
  ASSERT_TRUE(eventually([&] { return commandTimedOut(robot) == 1; }));
  EXPECT_EQ(getLeftSpeed(robot), 0);
  ASSERT_TRUE(eventually([&] { return simRobotDrives(robot, 0, 0); })) << "the simulated robot is told to stop";
  EXPECT_TRUE(simRobotComesToRest(robot)) << "and stops driving";

  setLeftSpeed(robot, 30); // one wheel is enough to resume
  EXPECT_EQ(commandTimedOut(robot), 0);
  EXPECT_TRUE(eventually([&] { return simRobotDrives(robot, 30, 0); }));
}

TEST_F(CommandTimeout, PausedTheTimeoutCountsOnAndTheFirstPacketAfterResumeCarriesTheStop) {
  const auto robots = addresses(1000, 8); // two groups
  startCommunication(robots.data(), 8);
  setCommandTimeout(kTimeoutMs);
  stopTransferData();
  ASSERT_TRUE(communicationPaused());
  const uint64_t sent = sim::commandCount();
  for (int32_t address : robots) {
    setLeftSpeed(address, 50);
    setRightSpeed(address, 50);
  }
  ASSERT_TRUE(eventually([&] { return commandTimedOut(robots[0]) == 1 && commandTimedOut(robots[7]) == 1; }))
      << "the timeout runs out while paused";
  EXPECT_EQ(getLeftSpeed(robots[3]), 0) << "the row is cleared at once";
  EXPECT_EQ(sim::commandCount(), sent) << "nothing was sent while paused";
  sim::clearCommandLog();
  resumeTransferData();
  ASSERT_TRUE(eventually([] { return sim::commandLog().size() >= 2; }));
  for (const auto &record : sim::commandLog()) {
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(slotByte(record, k, 4), speedByte(0)) << "robot " << slotAddress(record, k);
      EXPECT_EQ(slotByte(record, k, 5), speedByte(0)) << "robot " << slotAddress(record, k);
    }
  }
}

TEST_F(CommandTimeout, ChangedWhileRunningAppliesAtOnceAndOffLeavesRobotsDriving) {
  const int32_t robots[2] = {1000, 1001};
  startCommunication(robots, 2);
  setCommandTimeout(600'000); // ten minutes
  setLeftSpeed(robots[0], 20);
  setLeftSpeed(robots[1], 20);
  ASSERT_TRUE(eventually([&] { return simRobotDrives(robots[1], 20, 0); }));
  setCommandTimeout(50);
  ASSERT_TRUE(eventually([&] { return commandTimedOut(robots[0]) == 1 && simRobotDrives(robots[0], 0, 0); }))
      << "a shorter timeout applies to writes made before it";

  // Off: a robot written once keeps driving for longer than any earlier timeout.
  setCommandTimeout(0);
  EXPECT_EQ(commandTimedOut(robots[0]), 1) << "turning it off does not restart a stopped robot";
  sim::clearCommandLog();
  setLeftSpeed(robots[1], 35);
  const int64_t written = morvikSimNowUs();
  ASSERT_TRUE(eventually([&] {
    const auto log = sim::commandLog();
    return !log.empty() && log.back().time.time_since_epoch().count() > written + 200'000;
  }, 30s)) << "packets keep coming for 200 ms, four times the timeout before";
  EXPECT_EQ(commandTimedOut(robots[1]), 0);
  uint8_t left = 0, right = 0;
  ASSERT_TRUE(speedBytesFor(sim::commandLog().back(), robots[1], left, right));
  EXPECT_EQ(left, speedByte(35));
}

TEST_F(StopRobots, StopsEveryRobotAndReportsThoseThatDidNotConfirm) {
  const auto robots = addresses(1000, 12);
  startCommunication(robots.data(), 12);
  setCommandTimeout(kTimeoutMs);
  for (int32_t address : robots) {
    turnOnSmallLeds(address);
    ASSERT_TRUE(driveUntilHeard(address, 30, -30));
  }

  EXPECT_EQ(stopRobots(2'000'000), 0) << "every robot answers";
  for (int32_t address : robots) {
    EXPECT_TRUE(simRobotDrives(address, 0, 0)) << address << " has its stop once stopRobots returns";
    EXPECT_EQ(getSmallLeds(address), 0xFF) << "only the speeds change";
    EXPECT_EQ(commandTimedOut(address), 0) << "a deliberate stop is not a timeout";
  }

  // Three robots that do not answer cannot confirm; the wait ends at its timeout.
  for (int32_t address : {robots[0], robots[5], robots[11]}) {
    sim::setRobotAbsent(address, true);
  }
  for (int32_t address : robots) {
    setLeftSpeed(address, 30);
  }
  const int64_t start = nowMicros();
  EXPECT_EQ(stopRobots(1'000'000), 3);
  EXPECT_GE(nowMicros() - start, 1'000'000) << "it waited for its timeout";
  EXPECT_TRUE(simRobotDrives(robots[1], 0, 0));
}

TEST_F(StopRobots, WithoutCommunicationOnlyStoresTheStops) {
  const int32_t robots[3] = {1000, 1001, 1002};
  setRobotAddresses(robots, 3);
  EXPECT_EQ(stopRobots(0), 3) << "nothing registered has confirmed anything";
  setLeftSpeed(robots[2], 40);
  EXPECT_EQ(stopRobots(4'000'000'000u), 3) << "returns at once, not after its timeout";
  EXPECT_EQ(getLeftSpeed(robots[2]), 0);
  setRobotAddresses(nullptr, 0);
  EXPECT_EQ(stopRobots(1'000'000), 0) << "no robot registered";
}

TEST_F(CommandTimeout, InSimulatedTimeEachStopGoesOutWithinTheTimeoutPlusOneRotation) {
  // Simulated time moves only by exchanges, so the bound can be checked exactly, on any machine.
  for (const int32_t count : {1, 12, 100}) {
    SCOPED_TRACE(::testing::Message() << count << " robots");
    // Back on the wall clock however the case ends, so that later tests are not held in it.
    struct WallClockAfter {
      ~WallClockAfter() {
        stopCommunication();
        morvikSimSetSimulatedTime(0);
        sim::reset();
      }
    } wallClockAfter;
    ASSERT_EQ(morvikSimSetSimulatedTime(1), 0);
    sim::setCommandLogCapacity(20'000);
    const auto robots = addresses(3000, count);
    startCommunication(robots.data(), count);
    setCommandTimeout(kTimeoutMs);
    for (int32_t address : robots) {
      setLeftSpeed(address, 40);
      setRightSpeed(address, 40);
    }
    const int64_t written = morvikSimNowUs();
    sim::clearCommandLog();
    const int32_t groups = MORVIK_PACKET_GROUPS(count);
    // Far more exchanges than the timeout and two rotations take.
    ASSERT_GT(morvikSimStep(static_cast<uint32_t>(kTimeoutMicros / 4000 + 4 * groups + 10)), 0);
    const auto log = sim::commandLog();
    ASSERT_GT(log.size(), 2u);
    int64_t longestPeriod = 0;
    for (size_t n = 1; n < log.size(); ++n) {
      longestPeriod = std::max<int64_t>(
          longestPeriod, std::chrono::duration_cast<std::chrono::microseconds>(log[n].time - log[n - 1].time).count());
    }
    for (int32_t address : robots) {
      int64_t firstStop = -1;
      for (const auto &record : log) {
        uint8_t left = 0, right = 0;
        if (speedBytesFor(record, address, left, right) && left == speedByte(0) && right == speedByte(0)) {
          firstStop = std::chrono::duration_cast<std::chrono::microseconds>(record.time.time_since_epoch()).count();
          break;
        }
      }
      ASSERT_GE(firstStop, 0) << "robot " << address << " was never told to stop";
      EXPECT_GT(firstStop - written, kTimeoutMicros) << "robot " << address << " stopped early";
      // The first packet of its group built after the timeout: at most one rotation later, plus
      // the time that packet takes to arrive.
      EXPECT_LE(firstStop - written, kTimeoutMicros + (groups + 1) * longestPeriod) << "robot " << address;
      EXPECT_EQ(commandTimedOut(address), 1);
    }
  }
}
