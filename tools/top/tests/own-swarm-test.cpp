// morvik-top's own robots on the simulated base station: the view it serves, and the wandering
// robots halted while morvik-top is suspended and when it ends.
#include <gtest/gtest.h>

#include <morvik-link.h>
#include <morvik-sim.h>
#include <morvik-view.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "eventually.h"
#include "own-swarm.h"

namespace morvik::top {
namespace {

const std::vector<int32_t> kRobots = {3000, 3001, 3002, 3003};

using morvik::testing::eventually;

bool anyDriving() {
  for (int32_t a : kRobots) {
    MorvikSimRobot r{};
    if (morvikSimGetRobot(a, &r) == 0 && (r.leftSpeed != 0 || r.rightSpeed != 0)) {
      return true;
    }
  }
  return false;
}

// Every robot's command speeds are 0, and the simulated robots received them.
bool allHalted() {
  for (int32_t a : kRobots) {
    MorvikSimRobot r{};
    if (getLeftSpeed(a) != 0 || getRightSpeed(a) != 0 || morvikSimGetRobot(a, &r) != 0 || r.leftSpeed != 0 ||
        r.rightSpeed != 0) {
      return false;
    }
  }
  return true;
}

TEST(OwnSwarm, WanderingRobotsHaltWhilePausedAndWhenStopped) {
  morvikSimReset();
  OwnSwarm own;
  ASSERT_TRUE(own.start(kRobots, true));
  EXPECT_EQ(own.port(), morvikViewPort());
  EXPECT_GT(own.port(), 0);
  ASSERT_TRUE(eventually(anyDriving)) << "the wander behaviour never drove";

  own.pause(); // returns once the stop is delivered
  EXPECT_TRUE(allHalted());
  own.resume();
  ASSERT_TRUE(eventually(anyDriving)) << "the robots did not wander again after resume";

  own.stop();
  EXPECT_EQ(morvikViewPort(), 0) << "the view still serves";
  EXPECT_EQ(getBaseStationState(), 1) << "the communication still runs";
  MorvikSimRobot r{};
  for (int32_t a : kRobots) {
    ASSERT_EQ(morvikSimGetRobot(a, &r), 0);
    EXPECT_EQ(r.leftSpeed, 0) << a;
    EXPECT_EQ(r.rightSpeed, 0) << a;
  }
  own.stop(); // twice is harmless
}

// Without --wander morvik-top only watches: pausing does not touch the robots' commands.
TEST(OwnSwarm, WithoutWanderPauseLeavesTheRobotsAlone) {
  morvikSimReset();
  OwnSwarm own;
  ASSERT_TRUE(own.start(kRobots, false));
  setLeftSpeed(3001, 25); // the program's user drives a robot by other means
  own.pause();
  EXPECT_EQ(getLeftSpeed(3001), 25);
  own.resume();
  own.stop();
}

} // namespace
} // namespace morvik::top
