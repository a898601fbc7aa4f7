// The view of a program that runs on a second simulated base station (MORVIK_BASE_STATION names
// it) shows that base station's arena, not the selected one's or the first one's.
#include <gtest/gtest.h>
#include <httplib.h>
#include <morvik-link.h>
#include <morvik-sim.h>
#include <morvik-view.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <thread>

using nlohmann::json;

namespace {

// Runs the simulator, the link library and the view in one process and checks which simulated base
// station each of them means. The station that communication opened and the station selected for
// simulator calls are separate settings, and the first test sets them apart on purpose. The second
// test covers the simulator calls for the opened station and its robots without a view. Both begin
// and end with a simulator reset, so that no station or placed robot carries over.
json robotsOf(uint16_t port) {
  httplib::Client c("127.0.0.1", port);
  c.set_read_timeout(10, 0);
  auto res = c.Get("/api/robots");
  // No answer, or a status other than 200, gives an empty object, so a caller can simply ask
  // again.
  return res && res->status == 200 ? json::parse(res->body) : json::object();
}

} // namespace

TEST(SecondBaseStation, TheViewShowsTheArenaOfTheBaseStationInUse) {
  morvikSimReset();
  ASSERT_EQ(morvikSimAddBaseStation("1-2"), 1);
  // The variable is needed only while startCommunication chooses its station. The station must
  // exist by then, so it is added first.
  ASSERT_EQ(setenv("MORVIK_BASE_STATION", "1-2", 1), 0);
  const int32_t robots[] = {3000, 3001, 3002, 3003};
  startCommunication(robots, 4);
  unsetenv("MORVIK_BASE_STATION");
  ASSERT_EQ(morvikSimOpenedBaseStation(), 1);

  // Placing a robot acts on the selected station, so station 1 has to be selected before robot
  // 3001 is moved.
  ASSERT_EQ(morvikSimSelectBaseStation(1), 0);
  morvikSimPlaceRobot(3001, 200, 700, 90);
  // Base station 0 has a robot of the same address elsewhere; it must not be the one shown.
  ASSERT_EQ(morvikSimSelectBaseStation(0), 0);
  ASSERT_EQ(morvikViewStart(nullptr, 0), 0);

  json snap;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The snapshot may lag behind the placing, so it is asked for every 50 ms for up to 20 seconds.
  // The presence and size of the list are tested before its second entry is read.
  do {
    snap = robotsOf(morvikViewPort());
    if (snap.contains("robots") && snap["robots"].size() == 4 && snap["robots"][1]["x"] == 200.0) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);

  ASSERT_EQ(snap["robots"].size(), 4u);
  EXPECT_EQ(snap["source"], "sim");
  EXPECT_EQ(snap["robots"][1]["x"], 200.0);
  EXPECT_EQ(snap["robots"][1]["y"], 700.0);
  EXPECT_EQ(snap["robots"][1]["heading"], 90.0);
  for (const json &robot : snap["robots"]) {
    EXPECT_FALSE(robot["x"].is_null()) << "robot " << robot["address"] << " has no true pose";
  }
  EXPECT_EQ(morvikSimSelectedBaseStation(), 0) << "the view leaves the selection alone";
  morvikViewStop();
  stopCommunication();
  morvikSimReset();
}

TEST(SecondBaseStation, OpenedBaseStationAndItsRobots) {
  morvikSimReset();
  EXPECT_EQ(morvikSimOpenedBaseStation(), -1) << "nothing opened yet";
  MorvikSimRobot none[4];
  EXPECT_EQ(morvikSimGetRobotsOf(5, none, 4), 0) << "no such base station";
  EXPECT_EQ(morvikSimGetRobotsOf(0, nullptr, 4), 0);
  EXPECT_EQ(morvikSimGetRobotsOf(0, none, -1), 0);
  const int32_t robots[] = {3000, 3001};
  startCommunication(robots, 2);
  EXPECT_EQ(morvikSimOpenedBaseStation(), 0);
  morvikSimPlaceRobot(3000, 100, 100, 0);
  morvikSimPlaceRobot(3001, 300, 100, 0);
  MorvikSimRobot got[16];
  const int count = morvikSimGetRobotsOf(0, got, 16);
  EXPECT_EQ(count, morvikSimRobotCount()) << "base station 0 is the selected one here";
  int placed = 0;
  for (int i = 0; i < count; ++i) {
    // Each true comparison adds 1. Addresses ascend strictly, so a sum of 2 means both robots were
    // found where they were placed.
    placed += (got[i].address == 3000 && got[i].x == 100.0) || (got[i].address == 3001 && got[i].x == 300.0);
    if (i > 0) {
      EXPECT_LT(got[i - 1].address, got[i].address) << "by ascending address";
    }
  }
  EXPECT_EQ(placed, 2);
  EXPECT_EQ(morvikSimGetRobotsOf(0, got, 1), 1) << "at most the capacity";
  // Unplugging does not close the station: it still counts as opened until stopCommunication.
  morvikSimUnplug();
  EXPECT_EQ(morvikSimOpenedBaseStation(), 0) << "a stale handle is still the one the library holds";
  stopCommunication();
  EXPECT_EQ(morvikSimOpenedBaseStation(), -1) << "closed";
  morvikSimReset();
}
