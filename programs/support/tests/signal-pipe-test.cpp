// The self-pipe: a signal wakes a poll() on it and is read back by number; other threads wake it
// too; a drained pipe blocks again.
#include <gtest/gtest.h>

#include <poll.h>

#include <csignal>
#include <thread>

#include "signal-pipe.h"

namespace morvik::program {
namespace {

bool readable(int timeoutMs) {
  pollfd fd{signalPipeFd(), POLLIN, 0};
  return poll(&fd, 1, timeoutMs) == 1 && (fd.revents & POLLIN) != 0;
}

class SignalPipe : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(openSignalPipe());
    ASSERT_GE(signalPipeFd(), 0);
    drainSignalPipe();
  }
};

TEST_F(SignalPipe, ASignalWakesThePollAndIsReadBackByNumber) {
  catchSignals({SIGUSR1, SIGUSR2});
  EXPECT_EQ(caughtSignal({SIGUSR1, SIGUSR2}), 0);
  ASSERT_EQ(raise(SIGUSR2), 0);
  EXPECT_TRUE(readable(10'000)); // the bound only catches a hang
  EXPECT_EQ(caughtSignal({SIGUSR1, SIGUSR2}), SIGUSR2);
  EXPECT_EQ(waitForSignal({SIGUSR2}), SIGUSR2);
  EXPECT_TRUE(takeSignal(SIGUSR2));
  EXPECT_FALSE(takeSignal(SIGUSR2));
  EXPECT_EQ(caughtSignal({SIGUSR1, SIGUSR2}), 0);
  drainSignalPipe();
  EXPECT_FALSE(readable(0));
}

TEST_F(SignalPipe, AnotherThreadWakesItAndWaitForSignalWaitsForTheSignalOnly) {
  catchSignals({SIGUSR1});
  takeSignal(SIGUSR1);
  std::thread other([] {
    wakeSignalPipe(); // a wake without a signal: waitForSignal() must keep waiting
    raise(SIGUSR1);
  });
  EXPECT_EQ(waitForSignal({SIGUSR1}), SIGUSR1);
  other.join();
  EXPECT_TRUE(takeSignal(SIGUSR1));
}

} // namespace
} // namespace morvik::program
