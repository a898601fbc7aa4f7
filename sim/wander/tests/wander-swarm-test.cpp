// The wander step on the real library and the simulated base station: a swarm that wanders for a
// while in fixed arena time moves, and keeps off the walls and off each other.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "morvik-link.h"
#include "morvik-sim.h"
#include "morvik-wander.h"

namespace {

constexpr double kRadius = MORVIK_SIM_ROBOT_DIAMETER_MM / 2;

// Pressed against a wall: the simulator keeps the body inside, so the centre sits at the limit.
bool atWall(const MorvikSimRobot &r) {
  const double far = MORVIK_SIM_ARENA_SIZE_MM - kRadius;
  return r.x < kRadius + 1.0 || r.y < kRadius + 1.0 || r.x > far - 1.0 || r.y > far - 1.0;
}

TEST(WanderSwarm, RobotsMoveAndKeepOffTheWalls) {
  morvikSimReset();
  morvikSimSetFixedTimeStepUs(10000); // 10 ms of arena time per exchange, however fast the host
  constexpr int kRobots = 8;
  std::vector<int32_t> robots;
  for (int i = 0; i < kRobots; ++i) {
    robots.push_back(3000 + i);
    // Start near the walls, heading into them: a robot that drove straight would stay pressed.
    const double along = 150.0 + 100.0 * i;
    if (i % 2 == 0) {
      morvikSimPlaceRobot(3000 + i, along, 80.0, -90.0);
    } else {
      morvikSimPlaceRobot(3000 + i, 920.0, along, 0.0);
    }
  }
  startCommunication(robots.data(), kRobots);

  std::vector<double> path(kRobots, 0.0);
  std::vector<int> wallSamples(kRobots, 0);
  std::vector<MorvikSimRobot> before(kRobots);
  for (int i = 0; i < kRobots; ++i) {
    ASSERT_EQ(morvikSimGetRobot(robots[static_cast<std::size_t>(i)], &before[static_cast<std::size_t>(i)]),
              0);
  }
  constexpr int kSteps = 400;
  int closePairs = 0;
  for (int step = 0; step < kSteps; ++step) {
    morvikWanderStep(robots.data(), kRobots);
    // Paced by the radio, not the clock: each step waits for its commands to reach the robots of
    // the last packet group (8 robots: two groups, so about 20 ms of arena time per step).
    ASSERT_NE(waitForUpdate(robots.back(), 2000000), -1);
    std::vector<MorvikSimRobot> now(kRobots);
    for (int i = 0; i < kRobots; ++i) {
      const auto n = static_cast<std::size_t>(i);
      ASSERT_EQ(morvikSimGetRobot(robots[n], &now[n]), 0);
      path[n] += std::hypot(now[n].x - before[n].x, now[n].y - before[n].y);
      wallSamples[n] += atWall(now[n]) ? 1 : 0;
      EXPECT_EQ(now[n].flags0 & 0x02, 0x02) << "front IRs on for " << robots[n];
    }
    for (int a = 0; a < kRobots; ++a) {
      for (int b = a + 1; b < kRobots; ++b) {
        const auto &ra = now[static_cast<std::size_t>(a)];
        const auto &rb = now[static_cast<std::size_t>(b)];
        closePairs += std::hypot(ra.x - rb.x, ra.y - rb.y) < MORVIK_SIM_ROBOT_DIAMETER_MM + 1.0 ? 1 : 0;
      }
    }
    before = now;
  }
  stopCommunication();

  for (int i = 0; i < kRobots; ++i) {
    const auto n = static_cast<std::size_t>(i);
    EXPECT_GT(path[n], 150.0) << "robot " << robots[n] << " hardly moved";
    EXPECT_LT(wallSamples[n], kSteps / 5) << "robot " << robots[n] << " stayed against a wall";
    EXPECT_GE(before[n].x, kRadius);
    EXPECT_LE(before[n].x, MORVIK_SIM_ARENA_SIZE_MM - kRadius);
    EXPECT_GE(before[n].y, kRadius);
    EXPECT_LE(before[n].y, MORVIK_SIM_ARENA_SIZE_MM - kRadius);
  }
  // Pairs touching, summed over the steps: one pair in contact an eighth of the time is usual.
  EXPECT_LT(closePairs, kSteps / 4) << "robots kept bumping into each other";
  morvikSimReset();
}

TEST(WanderSwarm, NoAddressesDoesNothing) {
  morvikSimReset();
  const int32_t robot = 3000;
  startCommunication(&robot, 1);
  morvikWanderStep(nullptr, 3);
  morvikWanderStep(&robot, 0);
  morvikWanderStep(&robot, -1);
  EXPECT_EQ(getFlagTX(robot, 0), 0);
  morvikWanderStep(&robot, 1);
  EXPECT_EQ(getFlagTX(robot, 0) & 0x02, 0x02);
  stopCommunication();
  morvikSimReset();
}

} // namespace
