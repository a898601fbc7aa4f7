// The screen loop's wake-up: a notification is never swallowed, however it meets a drain.
#include <gtest/gtest.h>
#include <poll.h>

#include "wake-pipe.h"

namespace morvik::top {
namespace {

bool readable(const WakePipe &wake) {
  pollfd fd{wake.readEnd(), POLLIN, 0};
  return poll(&fd, 1, 0) == 1 && (fd.revents & POLLIN) != 0;
}

TEST(WakePipe, OneByteUntilDrainedThenAgain) {
  WakePipe wake;
  ASSERT_TRUE(wake.open());
  EXPECT_FALSE(readable(wake));
  wake.notify();
  wake.notify();
  EXPECT_TRUE(readable(wake));
  wake.drain();
  EXPECT_FALSE(readable(wake));
  wake.notify();
  EXPECT_TRUE(readable(wake));
}

// The stream's thread notifies while the loop is in the middle of draining: the next
// notification must still reach the pipe, or the screen would wait for its clock tick.
TEST(WakePipe, ANotifyDuringTheDrainLosesNothing) {
  WakePipe wake;
  ASSERT_TRUE(wake.open());
  wake.notify();
  wake.duringDrainForTest = [&] { wake.notify(); };
  wake.drain();
  wake.duringDrainForTest = nullptr;
  wake.notify();
  EXPECT_TRUE(readable(wake));
}

} // namespace
} // namespace morvik::top
