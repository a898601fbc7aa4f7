// Starts, stops and registrations called from several threads at once, and delivery waits that
// are running when communication stops. Run under ThreadSanitizer it also shows them race-free.
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "link-fixture.h"
#include "morvik-lib/comm-thread.h"

using namespace morvik;
using namespace morvik::testing;
using namespace std::chrono_literals;

namespace {

using LifecycleConcurrency = LinkTest;
using WaitAtStop = LinkTest;

// Simulated time while it lives: the library's waits step the simulation themselves, so the clock
// moving says a wait is under way, and how far it moved says which wait it is in. Communication is
// stopped, and the wall clock back, at its end.
struct InSimulatedTime {
  InSimulatedTime() { EXPECT_EQ(morvikSimSetSimulatedTime(1), 0); }
  ~InSimulatedTime() {
    stopCommunication();
    morvikSimSetSimulatedTime(0);
  }
  InSimulatedTime(const InSimulatedTime &) = delete;
  InSimulatedTime &operator=(const InSimulatedTime &) = delete;
};

// Waits until the simulated clock is past `reading` (microseconds).
bool simulatedClockPasses(int64_t reading) {
  return eventually([reading] { return morvikSimNowUs() > reading; });
}

// Runs `count` threads that each call `work(n)` once, all released at the same moment; returns
// once all have returned, or false when they did not within the (generous) hang bound.
bool together(int count, const std::function<void(int)> &work, std::chrono::milliseconds bound = 20s) {
  std::atomic<bool> go{false};
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int n = 0; n < count; ++n) {
    threads.emplace_back([&, n] {
      while (!go.load()) {
        std::this_thread::yield();
      }
      work(n);
      ++done;
    });
  }
  go = true;
  const bool finished = eventually([&] { return done.load() == count; }, bound);
  for (auto &thread : threads) {
    if (finished) {
      thread.join();
    } else {
      thread.detach(); // hung; the failure is reported, the process ends soon
    }
  }
  return finished;
}

} // namespace

TEST_F(LifecycleConcurrency, ConcurrentStartsRegisterOneListAndStartOneThread) {
  // Silent robots: every registration wait runs its full 100 ms, so the starts overlap.
  int32_t lists[4][5];
  for (int n = 0; n < 4; ++n) {
    for (int i = 0; i < 5; ++i) {
      lists[n][i] = 1000 + 100 * n + i;
      sim::setRobotAbsent(lists[n][i], true);
    }
  }
  ASSERT_TRUE(together(4, [&](int n) { startCommunication(lists[n], 5); }));

  EXPECT_EQ(usbCommOpenedFlag, 1);
  EXPECT_EQ(sim::callCounts().open, 1) << "the base station was opened once";
  ASSERT_EQ(currNumRobots, 5u);
  const int winner = (robotAddress[0] - 1000) / 100;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(robotAddress[i], lists[winner][i]) << "a mixed registration at index " << i;
  }
  stopCommunication();
  EXPECT_EQ(sim::callCounts().close, 1);
}

TEST_F(LifecycleConcurrency, ConcurrentStopsAllReturnAndStopOnce) {
  const int32_t robot = 1000;
  startCommunication(&robot, 1);
  ASSERT_TRUE(together(4, [](int) { stopCommunication(); }));
  EXPECT_EQ(usbCommOpenedFlag, 0);
  EXPECT_EQ(sim::callCounts().close, 1);
  EXPECT_EQ(sim::callCounts().exit, 1);
}

TEST_F(LifecycleConcurrency, AStopDuringAStartTakesEffect) {
  int32_t list[9];
  for (int i = 0; i < 9; ++i) {
    list[i] = 1000 + i;
    sim::setRobotAbsent(list[i], true); // four registration waits of 100 ms each
  }
  std::thread starting([&] { startCommunication(list, 9); });
  ASSERT_TRUE(eventually([] { return sim::commandCount() > 0; })) << "the start is under way";
  stopCommunication();
  starting.join();

  EXPECT_EQ(usbCommOpenedFlag, 0) << "the stop was lost";
  EXPECT_EQ(sim::callCounts().close, 1);
  // Asked to end after the start, and joined by the stop: it cannot exchange on.
  EXPECT_TRUE(commThreadEndRequested.load()) << "the thread still runs";
}

TEST_F(LifecycleConcurrency, StartsStopsAndRegistrationsFromManyThreads) {
  int32_t list[12];
  for (int i = 0; i < 12; ++i) {
    list[i] = 1000 + i;
  }
  ASSERT_TRUE(together(6, [&](int n) {
    for (int round = 0; round < 6; ++round) {
      switch ((n + round) % 3) {
      case 0:
        startCommunication(list, 1 + (n + round) % 12);
        break;
      case 1:
        stopCommunication();
        break;
      default:
        setRobotAddresses(list, (n * 5 + round) % 13);
        break;
      }
    }
  }));
  stopCommunication();
  const auto calls = sim::callCounts();
  EXPECT_EQ(usbCommOpenedFlag, 0);
  EXPECT_GE(calls.open, 1);
  EXPECT_EQ(calls.open, calls.close) << "every open base station was closed once";
  EXPECT_EQ(calls.init, calls.exit);
  for (uint32_t i = 0; i < currNumRobots; ++i) {
    EXPECT_EQ(robotAddress[i], list[i]) << "index " << i;
  }
}

TEST_F(WaitAtStop, WaitsRunningWhenCommunicationStopsReturnTimedOut) {
  const int32_t silent = 1000;
  const struct {
    const char *what;
    std::function<int32_t()> wait;
  } cases[] = {
      {"waitForUpdate", [] { return waitForUpdate(silent, 4'000'000'000u); }},
      {"sendMessageToRobot",
       [] {
         const uint8_t flags[2] = {0, 0};
         return sendMessageToRobot(silent, 1, 2, 3, flags, 10, 10, 0, 4'000'000'000u);
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    InSimulatedTime clock;
    sim::setRobotAbsent(silent, true);
    startCommunication(&silent, 1); // its registration waits step the clock and are over
    const int64_t began = morvikSimNowUs();
    // Shared with the waiting thread, which a regression would leave spinning after the test.
    auto result = std::make_shared<std::atomic<int32_t>>(-2);
    std::thread waiting([result, wait = c.wait] { *result = wait(); });
    // Only the wait steps now: past the registration wait of sendMessageToRobot, well into its own.
    ASSERT_TRUE(simulatedClockPasses(began + 300'000));
    EXPECT_EQ(result->load(), -2) << "the wait ended before the stop";
    stopCommunication();
    const bool ended = eventually([&] { return result->load() != -2; }, 5s);
    if (!ended) {
      waiting.detach();
      FAIL() << "the wait spins on after the stop";
    }
    waiting.join();
    EXPECT_EQ(result->load(), 1);

    // While stopped, nothing can be delivered: a new wait gives up at once as well.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(waitForUpdate(silent, 4'000'000'000u), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    sim::reset();
  }
}

TEST_F(WaitAtStop, SendMessageToRobotGivesMinusOneWhenItsRobotIsUnregisteredMeanwhile) {
  const int32_t silent = 1000;
  const int32_t other = 2000;
  InSimulatedTime clock;
  sim::setRobotAbsent(silent, true);
  startCommunication(&other, 1);
  const int64_t began = morvikSimNowUs();
  std::atomic<int32_t> result{-2};
  std::thread sending([&] {
    const uint8_t flags[2] = {0, 0};
    result = sendMessageToRobot(silent, 0, 0, 0, flags, 0, 0, 0, 4'000'000'000u);
  });
  ASSERT_TRUE(eventually([&] { return getIdFromAddress(silent) == 0; }));
  // Its registration wait lasts 100 ms of the clock, which only it moves: past it, into its own wait.
  ASSERT_TRUE(simulatedClockPasses(began + 300'000));
  EXPECT_EQ(result.load(), -2) << "sendMessageToRobot ended before the registration changed";
  setRobotAddresses(&other, 1);
  EXPECT_TRUE(eventually([&] { return result.load() != -2; }, 5s));
  sending.join();
  EXPECT_EQ(result.load(), -1);
}
