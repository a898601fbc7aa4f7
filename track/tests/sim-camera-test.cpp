// The tracker on the simulator's camera: its own thread renders and tracks while the test reads,
// and a camera that goes away is noticed once, lets the poses age and is taken up again.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "rendered-scene.h"

namespace morvik::track::test {
namespace {

// Waits for a state the tracking thread brings about; the bound only catches a hang (a frame takes
// seconds under ThreadSanitizer on a busy machine).
constexpr int kHangMs = 200'000;

bool reaches(const std::function<bool()> &state) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangMs);
  while (!state()) {
    if (std::chrono::steady_clock::now() > give_up) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Closes the tracker also when a check gives up half way, so that its thread is gone before the
// simulator's statics are.
struct ClosesTracker {
  ~ClosesTracker() { morvikTrackClose(); }
};

MorvikTrackStats stats() {
  MorvikTrackStats s{};
  EXPECT_EQ(morvikTrackGetStats(&s), 0);
  return s;
}

int64_t age(int32_t address) {
  int64_t a = -1;
  EXPECT_EQ(morvikTrackGetPose(address, nullptr, nullptr, nullptr, &a), 0);
  return a;
}

TEST(TrackerOnSimCamera, ACameraThatGoesAwayLetsPosesAgeAndIsTakenUpAgain) {
  placeGrid(3);
  const std::string config = configJson(3, cornersAt(50));
  MorvikTrackOptions options;
  morvikTrackDefaultOptions(&options);
  options.configText = config.c_str();
  options.camera = "sim";
  options.fps = 200.0; // as fast as it renders
  options.width = 1280;
  options.height = 720;
  char error[256];
  ASSERT_EQ(morvikTrackOpen(&options, error, sizeof error), MORVIK_TRACK_OK) << error;
  const ClosesTracker closes;
  ASSERT_GE(morvikTrackWaitFrames(2, kHangMs), 2);
  EXPECT_EQ(stats().sourceState, MORVIK_TRACK_SOURCE_RUNNING);
  EXPECT_EQ(stats().robotsSeen, 3);
  MorvikSimRobot truth{};
  double x = 0.0, y = 0.0;
  ASSERT_EQ(morvikTrackGetPose(kFirstAddress + 2, &x, &y, nullptr, nullptr), 0);
  ASSERT_EQ(morvikSimGetRobot(kFirstAddress + 2, &truth), 0);
  EXPECT_NEAR(x, truth.x, 1.0);
  EXPECT_NEAR(y, truth.y, 1.0);

  morvikSimSetCameraPresent(0);
  ASSERT_TRUE(reaches([] { return stats().sourceState == MORVIK_TRACK_SOURCE_LOST; }));
  const int64_t framesWhileLost = stats().frames;
  const int64_t firstAge = age(kFirstAddress);
  ASSERT_TRUE(reaches([&] { return age(kFirstAddress) > firstAge + 20'000; }));
  EXPECT_EQ(stats().frames, framesWhileLost);
  EXPECT_EQ(stats().sourceLosses, 1);

  const int64_t pluggedInUs = morvikSimNowUs();
  morvikSimSetCameraPresent(1);
  ASSERT_TRUE(reaches([] { return stats().sourceState == MORVIK_TRACK_SOURCE_RUNNING; }));
  ASSERT_GE(morvikTrackWaitFrames(framesWhileLost + 2, kHangMs), framesWhileLost + 2);
  // The pose is from a frame taken after the camera came back.
  const int64_t nowUs = morvikSimNowUs();
  EXPECT_GE(nowUs - age(kFirstAddress), pluggedInUs);
  EXPECT_EQ(stats().sourceLosses, 1);
  EXPECT_EQ(morvikTrackClose(), 0);
}

TEST(TrackerOnSimCamera, RefusesASizeItCannotRender) {
  const std::string config = configJson(1, cornersAt(50));
  MorvikTrackOptions options;
  morvikTrackDefaultOptions(&options);
  options.configText = config.c_str();
  options.camera = "sim";
  options.width = 640; // without a height
  char error[256];
  EXPECT_EQ(morvikTrackOpen(&options, error, sizeof error), MORVIK_TRACK_ERROR_SOURCE);
  EXPECT_STREQ(error, "the simulator's camera takes --width and --height together, 16 to 8192 each");
}

} // namespace
} // namespace morvik::track::test
