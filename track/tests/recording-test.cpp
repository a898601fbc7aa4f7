// In a process that records, the camera's poses go into the recording as tracked poses.
#include <morvik-link.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <unistd.h>

#include "recording-reader.h"
#include "rendered-scene.h"

namespace morvik::track::test {
namespace {

// Runs the whole path from the simulator's camera to the file, then reads the file back and
// compares each recorded pose with the simulator's robot.
TEST(TrackerWhileRecording, EachFramesPosesAreRecordedAsTrackedPoses) {
  char dir[] = "/tmp/morvik-track-recording-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/run.mrec";
  placeGrid(3);
  const int32_t addresses[] = {kFirstAddress, kFirstAddress + 1, kFirstAddress + 2};
  startCommunication(addresses, 3);
  ASSERT_EQ(startRecording(path.c_str()), 0);
  const std::string config = configJson(3, cornersAt(50));
  MorvikTrackOptions options;
  morvikTrackDefaultOptions(&options);
  options.configText = config.c_str();
  options.camera = "sim";
  options.width = 1280;
  options.height = 720;
  options.fps = 100.0;
  ASSERT_EQ(morvikTrackOpen(&options, nullptr, 0), MORVIK_TRACK_OK);
  // The timeout, 200 seconds, is a limit for slow machines; at 100 frames a second the third frame
  // is due after some tens of milliseconds. A frame counts only after its poses were handed to the
  // recording.
  EXPECT_GE(morvikTrackWaitFrames(3, 200'000), 3);
  // Closed before the recording stops: the close joins the tracking thread, so no pose arrives
  // after the file's end.
  morvikTrackClose();
  EXPECT_EQ(stopRecording(), 0);
  stopCommunication();

  morvik::recording::Reader reader;
  std::string error;
  ASSERT_TRUE(reader.open(path, error)) << error;
  std::map<int32_t, int> seen;
  morvik::recording::Event event;
  while (reader.next(event)) {
    if (event.type != morvik::recording::RecordType::TrackedPoses) {
      continue;
    }
    for (const morvik::recording::Pose &p : event.poses) {
      // The test never drives the robots, so their place now is also where the camera saw them.
      MorvikSimRobot truth{};
      ASSERT_EQ(morvikSimGetRobot(p.address, &truth), 0) << p.address;
      EXPECT_NEAR(p.xMm, truth.x, 1.5);
      EXPECT_NEAR(p.yMm, truth.y, 1.5);
      // The remainder folds the difference into -180 to 180: 359.5 against 0.5 counts as 1 degree
      // apart, not 359.
      EXPECT_NEAR(std::remainder(p.headingDeg - truth.headingDeg, 360.0), 0.0, 1.5);
      ++seen[p.address];
    }
  }
  EXPECT_EQ(reader.damagedRecords(), 0U);
  for (int32_t a : addresses) {
    EXPECT_GE(seen[a], 3) << a; // one pose a frame, three frames at least
  }
  std::remove(path.c_str());
  rmdir(dir);
}

} // namespace
} // namespace morvik::track::test
