// Simulated time: the real library and transport on the simulator's clock, stepped by the test
// (morvikSimStep) or by the library's own waits.
#include <morvik-link.h>
#include <morvik-sim.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "link-fixture.h"
#include "morvik-lib/recorder.h"
#include "recording-fixture.h"

namespace {

using morvik::testing::LinkTest;

// One exchange with the default 1 ms round trip: the pacing wait ends at the first reading past
// 4000 us after the previous exchange.
constexpr int64_t kTurn = 4001;
constexpr int32_t kRobot = 3000;
constexpr int32_t kSilent = 3001;

class SimulatedTime : public LinkTest {
protected:
  void SetUp() override {
    LinkTest::SetUp();
    ASSERT_EQ(morvikSimSetSimulatedTime(1), 0);
  }
  void TearDown() override {
    stopCommunication();
    EXPECT_EQ(morvikSimSetSimulatedTime(0), 0);
    LinkTest::TearDown();
  }

  void start(std::vector<int32_t> robots) {
    startCommunication(robots.data(), static_cast<int32_t>(robots.size()));
  }
};

// Runs `call` on a thread of its own; false when it has not returned after a generous bound (a
// hang: the test then fails instead of waiting for ever).
bool returns(std::future<void> &done) {
  return done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
}

TEST_F(SimulatedTime, TheSwitchMovesOnlyWhileCommunicationIsStopped) {
  EXPECT_EQ(morvikSimSimulatedTime(), 1);
  EXPECT_EQ(morvikSimNowUs(), 0) << "switched on, the clock starts at 0";
  EXPECT_EQ(morvikSimStep(1), -1) << "no communication: nothing to step";
  start({kRobot});
  EXPECT_EQ(morvikSimSetSimulatedTime(0), -1);
  EXPECT_EQ(morvikSimSimulatedTime(), 1);
  stopCommunication();
  EXPECT_EQ(morvikSimStep(1), -1);
  EXPECT_EQ(morvikSimSetSimulatedTime(0), 0);
  EXPECT_EQ(morvikSimSimulatedTime(), 0);
  EXPECT_EQ(morvikSimStep(1), -1) << "off: no steps";

  // Off, communication runs on the wall clock, and the switch waits for its end as well.
  start({kRobot});
  EXPECT_EQ(morvikSimSetSimulatedTime(1), -1);
  stopCommunication();
  EXPECT_EQ(morvikSimSetSimulatedTime(1), 0);
}

TEST_F(SimulatedTime, AStepRunsExactlyItsExchangesAndNothingMovesBetweenSteps) {
  start({kRobot});
  const uint64_t commands = morvikSimCommandCount();
  const uint64_t exchanges = getExchangeCount();
  const int64_t t = morvikSimNowUs();
  EXPECT_GT(commands, 0u) << "the registration waits stepped the simulation";
  EXPECT_EQ(t % kTurn, 0) << "every exchange so far took one pacing interval";

  EXPECT_EQ(morvikSimStep(7), t + 7 * kTurn);
  EXPECT_EQ(morvikSimCommandCount(), commands + 7);
  EXPECT_EQ(getExchangeCount(), exchanges + 7);

  // Calls that do not wait move nothing, however many.
  for (int i = 0; i < 2000; ++i) {
    setLeftSpeed(kRobot, static_cast<int8_t>(i % 50));
    (void)getBatteryAdc(kRobot);
    std::this_thread::yield();
  }
  EXPECT_EQ(morvikSimCommandCount(), commands + 7);
  EXPECT_EQ(morvikSimNowUs(), t + 7 * kTurn);
  EXPECT_EQ(morvikSimStep(0), t + 7 * kTurn);

  // The next exchange carries what was set between the steps.
  morvikSimStep(1);
  MorvikSimRobot r{};
  ASSERT_EQ(morvikSimGetRobot(kRobot, &r), 0);
  EXPECT_EQ(r.leftSpeed, 1999 % 50);
}

// A control loop steps one exchange at a time, and the stepper and the communication thread each
// spin briefly for the other before blocking: every step still returns only after its own turn.
TEST_F(SimulatedTime, SingleStepsInATightLoopEachRunOneExchange) {
  start({kRobot});
  int64_t t = morvikSimStep(0);
  const uint64_t commands = morvikSimCommandCount();
  int late = 0;
  for (int i = 0; i < 5000; ++i) {
    const int64_t next = morvikSimStep(1);
    late += next != t + kTurn;
    t = next;
  }
  EXPECT_EQ(late, 0);
  EXPECT_EQ(morvikSimCommandCount(), commands + 5000);
}

TEST_F(SimulatedTime, AnExchangeTakesThePacingIntervalOrItsOwnTimeIfLonger) {
  struct Case {
    int64_t roundTripUs;
    int64_t turnUs;
  };
  const Case cases[] = {{0, 4001}, {1000, 4001}, {4000, 4001}, {4001, 4001}, {6000, 6000}, {25000, 25000}};
  start({kRobot});
  for (const Case &c : cases) {
    morvikSimSetLatencyUs(c.roundTripUs);
    morvikSimStep(1); // the exchange under way when the latency changed: its own pacing
    const int64_t t = morvikSimStep(1);
    EXPECT_EQ(morvikSimStep(3) - t, 3 * c.turnUs) << "round trip " << c.roundTripUs << " us";
  }
  // A failing transfer takes its fault's delay.
  morvikSimSetLatencyUs(1000);
  const int64_t t = morvikSimStep(1);
  morvikSimFailTransfers(MORVIK_SIM_OUT, 1, -7, 20000);
  EXPECT_EQ(morvikSimStep(1) - t, 20000 + 500) << "the send's 20 ms and the reply's half of the round trip";
}

TEST_F(SimulatedTime, WaitsReturnAtTheirTimeoutInSimulatedTime) {
  morvikSimSetRobotAbsent(kSilent, 1);
  start({kRobot, kSilent});
  for (uint32_t timeout : {0u, 1u, 4000u, 4001u, 100000u, 2500000u}) {
    const int64_t t = morvikSimNowUs();
    EXPECT_EQ(waitForUpdate(kSilent, timeout), 1);
    const int64_t waited = morvikSimNowUs() - t;
    EXPECT_GT(waited, static_cast<int64_t>(timeout)) << "timeout " << timeout;
    EXPECT_LE(waited, static_cast<int64_t>(timeout) + kTurn) << "timeout " << timeout;
  }
  // A robot that answers is delivered to within two exchanges of its group, long before.
  const int64_t t = morvikSimNowUs();
  EXPECT_EQ(waitForUpdate(kRobot, 10'000'000), 0);
  EXPECT_LE(morvikSimNowUs() - t, 2 * kTurn);

  // stopRobots waits for every robot's confirmation: the silent one never gives it.
  struct StopCase {
    uint32_t timeout;
    int32_t unconfirmed; // with no time for it, the answering robot has not confirmed either
  };
  for (const auto [timeout, unconfirmed] : {StopCase{0, 2}, StopCase{200000, 1}, StopCase{3000000, 1}}) {
    const int64_t before = morvikSimNowUs();
    EXPECT_EQ(stopRobots(timeout), unconfirmed);
    const int64_t waited = morvikSimNowUs() - before;
    EXPECT_GT(waited, static_cast<int64_t>(timeout)) << "timeout " << timeout;
    EXPECT_LE(waited, static_cast<int64_t>(timeout) + kTurn) << "timeout " << timeout;
  }
  morvikSimSetRobotAbsent(kSilent, 0);
  const int64_t before = morvikSimNowUs();
  EXPECT_EQ(stopRobots(3000000), 0);
  EXPECT_LE(morvikSimNowUs() - before, 3 * kTurn);
}

TEST_F(SimulatedTime, SendMessageToRobotWaitsItsRegistrationAndItsTimeoutInSimulatedTime) {
  morvikSimSetRobotAbsent(kSilent, 1);
  start({kRobot});
  const uint8_t flags[2] = {0, 0};
  const int64_t t = morvikSimNowUs();
  EXPECT_EQ(sendMessageToRobot(kSilent, 1, 2, 3, flags, 10, 10, 0, 300000), 1);
  // Two registration waits of 100 ms (first and last robot of the list), then its own.
  const int64_t waited = morvikSimNowUs() - t;
  EXPECT_GT(waited, 2 * 100000 + 300000);
  EXPECT_LE(waited, 2 * (100000 + kTurn) + 300000 + kTurn);

  EXPECT_EQ(sendMessageToRobot(kRobot, 1, 2, 3, flags, 10, 10, 0, 300000), 0);
  MorvikSimRobot r{};
  ASSERT_EQ(morvikSimGetRobot(kRobot, &r), 0);
  EXPECT_EQ(r.leftSpeed, 10);
}

TEST_F(SimulatedTime, RegisteringAHundredRobotsTakesTwoPointSixSecondsOfSimulatedTime) {
  std::vector<int32_t> robots;
  for (int32_t n = 0; n < 100; ++n) {
    robots.push_back(4000 + n);
  }
  start(robots);
  // 25 packet groups and the last robot: 26 waits, each longer than a rotation's 100 ms, so each
  // runs out at the first exchange past its 100 ms.
  const int64_t took = morvikSimNowUs();
  EXPECT_GE(took, 2'600'000);
  EXPECT_LE(took, 26 * (100'000 + kTurn));
  EXPECT_EQ(morvikSimRobotCount(), 100);
}

TEST_F(SimulatedTime, TheLinkQualityWindowClosesAtItsSimulatedTime) {
  morvikSimSetRobotAbsent(kSilent, 1);
  start({kRobot, kSilent});
  // The window opened when the thread started, at 0, and closes at the first exchange more than
  // 5 s later.
  while (morvikSimNowUs() + kTurn <= 5'000'000) {
    ASSERT_GT(morvikSimStep(1), 0);
  }
  EXPECT_EQ(getRFQuality(kSilent), 100.0) << "no window has closed yet";
  ASSERT_GT(morvikSimStep(1), 5'000'000);
  EXPECT_EQ(getRFQuality(kSilent), 0.0);
  EXPECT_EQ(getRFQuality(kRobot), 100.0);
}

TEST_F(SimulatedTime, TheCommandTimeoutStopsARobotAtItsSimulatedTime) {
  // Three packet groups: a robot's check comes every third exchange.
  std::vector<int32_t> robots;
  for (int32_t n = 0; n < 12; ++n) {
    robots.push_back(kRobot + n);
  }
  setCommandTimeout(100);
  start(robots);
  const int32_t driver = robots[9];
  setLeftSpeed(driver, 40);
  setRightSpeed(driver, 40);
  const int64_t written = morvikSimNowUs();
  while (commandTimedOut(driver) == 0) {
    ASSERT_GT(morvikSimStep(1), 0);
    ASSERT_LE(morvikSimNowUs() - written, 1'000'000) << "the timeout never fired";
  }
  const int64_t firedAfter = morvikSimNowUs() - written;
  EXPECT_GT(firedAfter, 100'000);
  EXPECT_LE(firedAfter, 100'000 + 3 * kTurn) << "within the timeout and one rotation";
  MorvikSimRobot r{};
  ASSERT_EQ(morvikSimGetRobot(driver, &r), 0);
  EXPECT_EQ(r.leftSpeed, 0) << "the exchange that found it timed out carried the stop";
  EXPECT_EQ(r.rightSpeed, 0);
  setCommandTimeout(0);
}

TEST_F(SimulatedTime, TheReplyAgeCountsSimulatedMilliseconds) {
  start({kRobot});
  EXPECT_EQ(waitForUpdate(kRobot, 1'000'000), 0);
  morvikSimSetRobotAbsent(kRobot, 1);
  const int64_t lastAnswered = morvikSimNowUs();
  morvikSimStep(500); // 2.0005 s
  const int64_t age = getLastReplyAgeMs(kRobot);
  EXPECT_GE(age, (morvikSimNowUs() - lastAnswered) / 1000);
  EXPECT_LE(age, (morvikSimNowUs() - lastAnswered + kTurn) / 1000 + 1);
  EXPECT_EQ(getMissedReplies(kRobot), 500);
}

TEST_F(SimulatedTime, ARecordingSaysItIsInSimulatedTimeAndIsStampedInIt) {
  const std::string path = morvik::testing::tempRecordingPath("simulated");
  start({kRobot});
  const int64_t started = morvikSimNowUs();
  ASSERT_EQ(startRecording(path.c_str()), 0);
  morvikSimStep(10);
  ASSERT_EQ(stopRecording(), 0);
  const auto back = morvik::testing::readRecording(path);
  ASSERT_TRUE(back.opened) << back.error;
  EXPECT_TRUE(back.header.simulatedTime);
  EXPECT_EQ(back.header.wallStartMicros, 0) << "no time of day";
  EXPECT_EQ(back.header.monoStartMicros, started);
  const auto exchanges = back.exchanges();
  ASSERT_EQ(exchanges.size(), 10u);
  for (size_t i = 1; i < exchanges.size(); ++i) {
    EXPECT_EQ(exchanges[i].stamp - exchanges[i - 1].stamp, kTurn);
  }
  std::remove(path.c_str());
}

TEST_F(SimulatedTime, ARecordingNeverDropsAnExchangeButWaitsForTheWriter) {
  const std::string path = morvik::testing::tempRecordingPath("simulated-full");
  start({kRobot});
  ASSERT_EQ(startRecording(path.c_str()), 0);
  const uint32_t turns = morvik::recorder::queueCapacity() + 500;
  // Exchange records alone, so that the queue's capacity counts exchanges.
  morvik::recorder::recordTruePoses(false);
  // A stalled disk: the queue fills, and the step goes on only once the writer takes records again.
  morvik::recorder::holdWriter(true);
  // Counted before the steps begin: a count taken once the stepping thread has run ahead would ask
  // for more exchanges than a full queue lets through.
  const uint64_t before = morvikSimCommandCount();
  std::packaged_task<int64_t()> task([turns] { return morvikSimStep(turns); });
  std::future<int64_t> stepped = task.get_future();
  std::thread stepping(std::move(task));
  // The queue is full and one more exchange has sent its packet: it waits for room for its record.
  ASSERT_TRUE(morvik::testing::eventually(
      [&] { return morvikSimCommandCount() > before + morvik::recorder::queueCapacity(); },
      std::chrono::seconds(60)));
  morvik::recorder::holdWriter(false);
  EXPECT_GT(stepped.get(), 0);
  stepping.join();
  EXPECT_EQ(stopRecording(), 0) << "nothing dropped";
  const auto back = morvik::testing::readRecording(path);
  ASSERT_TRUE(back.opened) << back.error;
  EXPECT_EQ(back.exchanges().size(), turns);
  morvik::recorder::recordTruePoses(true);
  std::remove(path.c_str());
}

TEST_F(SimulatedTime, APausedRunMovesTimeButSendsNothing) {
  start({kRobot});
  stopTransferData();
  const uint64_t commands = morvikSimCommandCount();
  const int64_t t = morvikSimNowUs();
  EXPECT_EQ(morvikSimStep(5), t + 5 * 4000);
  EXPECT_EQ(morvikSimCommandCount(), commands);
  // A wait while paused runs out in simulated time too.
  EXPECT_EQ(waitForUpdate(kRobot, 50000), 1);
  EXPECT_EQ(morvikSimCommandCount(), commands);
  resumeTransferData();
  EXPECT_GT(morvikSimStep(1), 0);
  EXPECT_EQ(morvikSimCommandCount(), commands + 1);
}

TEST_F(SimulatedTime, ALostBaseStationIsWaitedForInSimulatedTime) {
  setAutoReconnect(1);
  start({kRobot});
  morvikSimUnplug();
  const int64_t t = morvikSimStep(1);
  ASSERT_GT(t, 0);
  EXPECT_EQ(getBaseStationState(), 2);
  // Each turn of the wait for it is a few milliseconds: a second of them reopens nothing.
  EXPECT_GT(morvikSimStep(200), t + 900'000);
  EXPECT_EQ(getBaseStationState(), 2);
  morvikSimSetDevicePresent(1);
  for (int turns = 0; getBaseStationState() != 0 && turns < 1000; ++turns) {
    ASSERT_GT(morvikSimStep(1), 0);
  }
  EXPECT_EQ(getBaseStationState(), 0);
  EXPECT_EQ(waitForUpdate(kRobot, 1'000'000), 0);
}

TEST_F(SimulatedTime, AnUnusedSlotMakesNoRobotZeroAndPushesNobody) {
  morvikSimPlaceRobot(kRobot, 110.0, 120.0, 0.0);
  start({kRobot}); // the other three slots of its packet carry address 0
  morvikSimStep(2500); // 10 s
  MorvikSimRobot robots[4]{};
  ASSERT_EQ(morvikSimGetRobots(robots, 4), 1);
  EXPECT_EQ(robots[0].address, kRobot);
  EXPECT_EQ(robots[0].x, 110.0);
  EXPECT_EQ(robots[0].y, 120.0);
  MorvikSimRobot zero{};
  EXPECT_EQ(morvikSimGetRobot(0, &zero), -1);

  // Made on purpose, robot 0 is a robot like any other.
  morvikSimPlaceRobot(0, 500.0, 500.0, 90.0);
  const int32_t both[2] = {kRobot, 0};
  setRobotAddresses(both, 2);
  setLeftSpeed(0, 20);
  setRightSpeed(0, 20);
  morvikSimStep(250);
  ASSERT_EQ(morvikSimGetRobot(0, &zero), 0);
  EXPECT_GT(zero.y, 510.0) << "it drove";
  EXPECT_GT(getBatteryAdc(0), 0);
}

// A blocking call on one thread and steps (or a stop) on another, in every order that matters:
// both return, and the blocking call's result is the one it has without the other thread.
TEST_F(SimulatedTime, StepsAndBlockingCallsOnOtherThreadsNeverDeadlock) {
  struct Case {
    const char *what;
    std::function<void()> blocking; // on a thread of its own
    std::function<void()> other;    // on the test's thread meanwhile
    std::function<void()> before = [] {};
  };
  const uint8_t flags[2] = {0, 0};
  std::atomic<int32_t> result{99};
  const Case cases[] = {
      {"a wait that runs out, steps meanwhile",
       [&] { result = waitForUpdate(kSilent, 2'000'000); },
       [] {
         for (int i = 0; i < 200; ++i) {
           morvikSimStep(3);
         }
       }},
      {"a wait that is delivered, steps meanwhile", [&] { result = waitForUpdate(kRobot, 60'000'000); },
       [] { morvikSimStep(50); }},
      {"a registration, a long step meanwhile",
       [&] {
         const int32_t list[6] = {kRobot, kSilent, 3002, 3003, 3004, 3005};
         setRobotAddresses(list, 6);
         result = 0;
       },
       [] { morvikSimStep(5000); }},
      {"sendMessageToRobot, steps meanwhile",
       [&] { result = sendMessageToRobot(kRobot, 0, 0, 0, flags, 5, 5, 0, 1'000'000); },
       [] {
         for (int i = 0; i < 100; ++i) {
           morvikSimStep(1);
         }
       }},
      {"a long step, stopped meanwhile",
       [&] { result = morvikSimStep(4'000'000'000u) == -1 ? 1 : 0; }, [] { stopCommunication(); }},
      {"a wait, stopped meanwhile", [&] { result = waitForUpdate(kSilent, 4'000'000'000u); },
       [] { stopCommunication(); }},
      {"a wait while paused, resumed meanwhile", [&] { result = waitForUpdate(kRobot, 4'000'000'000u); },
       [] {
         morvikSimStep(10);
         resumeTransferData();
       },
       [] { stopTransferData(); }},
      {"steps on two threads at once",
       [&] {
         for (int i = 0; i < 300; ++i) {
           morvikSimStep(2);
         }
         result = 0;
       },
       [] {
         for (int i = 0; i < 300; ++i) {
           morvikSimStep(1);
         }
       }},
  };
  const int32_t expected[] = {1, 0, 0, 0, 1, 1, 0, 0};
  for (size_t n = 0; n < std::size(cases); ++n) {
    SCOPED_TRACE(cases[n].what);
    stopCommunication();
    resumeTransferData();
    morvikSimReset();
    morvikSimSetRobotAbsent(kSilent, 1);
    start({kRobot, kSilent});
    morvikSimClearCommandLog();
    const uint64_t before = morvikSimCommandCount();
    result = 99;
    cases[n].before();
    std::packaged_task<void()> task(cases[n].blocking);
    std::future<void> done = task.get_future();
    std::thread blocking(std::move(task));
    cases[n].other();
    const bool returned = returns(done);
    EXPECT_TRUE(returned);
    if (!returned) {
      stopCommunication(); // ends every wait and step, so that the thread can be joined
    }
    blocking.join();
    EXPECT_EQ(result.load(), expected[n]);
    if (n == std::size(cases) - 1) {
      EXPECT_EQ(morvikSimCommandCount() - before, 900u) << "the turns of both threads ran, each once";
    }
  }
}

} // namespace
