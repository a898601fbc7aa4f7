// The live view on a process that runs the tracker: its snapshot shows the camera's poses.
#include <morvik-link.h>
#include <morvik-view.h>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

#include "rendered-scene.h"

namespace morvik::track::test {
namespace {

using nlohmann::json;

const json *robotIn(const json &snapshot, int32_t address) {
  for (const json &r : snapshot["robots"]) {
    if (r["address"] == address) {
      return &r;
    }
  }
  return nullptr;
}

TEST(ViewWithTracker, TheSnapshotShowsCameraPosesWithTheirAge) {
  placeGrid(3);
  const int32_t registered[] = {kFirstAddress, kFirstAddress + 1, kFirstAddress + 2, kFirstAddress + 3};
  startCommunication(registered, 4); // the fourth is not in the tracker's table
  const std::string config = configJson(3, cornersAt(50));
  MorvikTrackOptions options;
  morvikTrackDefaultOptions(&options);
  options.configText = config.c_str();
  options.camera = "sim";
  options.fps = 100.0;
  options.width = 1280;
  options.height = 720;
  ASSERT_EQ(morvikTrackOpen(&options, nullptr, 0), MORVIK_TRACK_OK);
  // Everything stops also when a check gives up half way, before the simulator's statics go.
  struct StopsAll {
    ~StopsAll() {
      morvikViewStop();
      morvikTrackClose();
      stopCommunication();
    }
  } const stops;
  ASSERT_EQ(morvikViewStart("127.0.0.1", 0), 0);
  httplib::Client client("127.0.0.1", morvikViewPort());
  json snapshot;
  // Until the view has sampled a pose the camera took.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(150);
  for (;;) {
    const auto reply = client.Get("/api/robots");
    ASSERT_TRUE(reply && reply->status == 200);
    snapshot = json::parse(reply->body);
    const json *r = robotIn(snapshot, kFirstAddress);
    if (r != nullptr && !(*r)["pose_age_ms"].is_null()) {
      break;
    }
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << snapshot.dump();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(snapshot["pose_source"], "camera");
  EXPECT_EQ(snapshot["source"], "sim");
  for (int i = 0; i < 3; ++i) {
    const json *r = robotIn(snapshot, kFirstAddress + i);
    ASSERT_NE(r, nullptr);
    MorvikSimRobot truth{};
    ASSERT_EQ(morvikSimGetRobot(kFirstAddress + i, &truth), 0);
    ASSERT_TRUE((*r)["x"].is_number()) << r->dump();
    EXPECT_NEAR((*r)["x"].get<double>(), truth.x, 1.5);
    EXPECT_NEAR((*r)["y"].get<double>(), truth.y, 1.5);
    EXPECT_GE((*r)["pose_age_ms"].get<int64_t>(), 0);
  }
  const json *unknown = robotIn(snapshot, kFirstAddress + 3);
  ASSERT_NE(unknown, nullptr);
  EXPECT_TRUE((*unknown)["x"].is_null());
  EXPECT_TRUE((*unknown)["pose_age_ms"].is_null());
}

} // namespace
} // namespace morvik::track::test
