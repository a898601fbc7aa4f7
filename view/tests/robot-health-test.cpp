// The one judgement of a robot's state: every rule, its threshold on both sides, and the order of
// severity when several apply.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "robot-health.h"

using morvik::view::judgeRobot;
using morvik::view::RobotSample;
using morvik::view::stateName;

namespace {

struct Case {
  const char *what;
  std::optional<int64_t> ageMs;
  bool timedOut;
  int32_t battery;
  double link;
  bool charging;
  const char *state;
};

// A healthy robot is {age 20 ms, not timed out, battery 60 %, link 100 %, not charging}.
const Case kCases[] = {
    {"healthy", 20, false, 60, 100, false, "ok"},
    {"never answered", std::nullopt, false, 60, 100, false, "silent"},
    {"no data for exactly a second", 1000, false, 60, 100, false, "silent"},
    {"no data for just under a second", 999, false, 60, 100, false, "ok"},
    {"stopped by the command timeout", 20, true, 60, 100, false, "timeout"},
    {"battery just below 15 %", 20, false, 14, 100, false, "battery"},
    {"battery at 15 %", 20, false, 15, 100, false, "ok"},
    {"link just below 80 %", 20, false, 60, 79.9, false, "weak"},
    {"link at 80 %", 20, false, 60, 80, false, "ok"},
    {"charging", 20, false, 60, 100, true, "charging"},
    // Worst first when several apply.
    {"silent beats everything", 5000, true, 0, 0, true, "silent"},
    {"timeout beats a flat battery", 20, true, 3, 10, true, "timeout"},
    {"flat battery beats a weak link", 20, false, 3, 10, true, "battery"},
    {"flat battery while charging", 20, false, 3, 100, true, "battery"},
    {"weak link beats charging", 20, false, 60, 10, true, "weak"},
};

TEST(RobotHealth, EachRuleInItsOrderOfSeverity) {
  for (const Case &c : kCases) {
    RobotSample robot;
    robot.lastReplyAgeMs = c.ageMs;
    robot.timedOut = c.timedOut;
    robot.batteryPercent = c.battery;
    robot.linkQuality = c.link;
    robot.charging = c.charging;
    EXPECT_EQ(std::string(stateName(judgeRobot(robot))), c.state) << c.what;
  }
}

} // namespace
