// The view in a program for the hardware: no simulator in the process, so positions are each
// robot's odometry and the arena is unknown. No base station is plugged in here.
#include <morvik-link.h>
#include <morvik-view.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using nlohmann::json;

TEST(OdometryView, WithoutTheSimulatorPositionsAreOdometryAndTheArenaIsUnknown) {
  const int32_t robots[] = {3000, 3001, 3002};
  setRobotAddresses(robots, 3); // no communication: the registration waits just time out
  setRed(3001, 60);
  ASSERT_EQ(morvikViewStart(nullptr, 0), 0);
  httplib::Client c("127.0.0.1", morvikViewPort());

  auto res = c.Get("/api/robots");
  ASSERT_TRUE(res);
  const json snap = json::parse(res->body);
  EXPECT_EQ(snap["source"], "odometry");
  ASSERT_TRUE(snap.contains("arena_mm")) << "the key is there on every build, as documented";
  EXPECT_TRUE(snap["arena_mm"].is_null());
  EXPECT_EQ(snap["registered"], 3);
  EXPECT_EQ(snap["answering"], 0);
  EXPECT_EQ(snap["base_station"], 1) << "never opened";
  ASSERT_EQ(snap["robots"].size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const json &robot = snap["robots"][i];
    EXPECT_EQ(robot["address"], robots[i]);
    // Nothing has been heard: the getters' zero row, odometry at the origin.
    EXPECT_EQ(robot["x"], static_cast<double>(getOdomXpos(robots[i])));
    EXPECT_EQ(robot["y"], static_cast<double>(getOdomYpos(robots[i])));
    EXPECT_EQ(robot["heading"], static_cast<double>(getOdomTheta(robots[i])));
    EXPECT_EQ(robot["state"], "silent") << "never answered";
    EXPECT_TRUE(robot["last_reply_age_ms"].is_null());
  }
  EXPECT_EQ(snap["robots"][1]["rgb"], json::array({60, 0, 0}));

  auto arena = c.Get("/api/arena");
  ASSERT_TRUE(arena);
  EXPECT_EQ(arena->status, 404);
  morvikViewStop();
}
