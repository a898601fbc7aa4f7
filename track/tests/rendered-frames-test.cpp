// The tracker on frames the simulator's camera renders from known poses: accuracy per image
// condition, and what it does with duplicate, unknown, missing and jumping markers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "rendered-scene.h"

namespace morvik::track::test {
namespace {

// Closes the tracker after each test, also when an ASSERT has left the test early; otherwise the
// next open in this process would be refused. Closing twice just returns an error code.
class TrackerOnFrames : public ::testing::Test {
protected:
  void TearDown() override { morvikTrackClose(); }

  static MorvikSimCamera camera() {
    MorvikSimCamera c;
    morvikSimCameraDefaults(&c);
    return c;
  }
};

// One image setting with the bounds it has to meet: the least share of robots found and the
// largest mean errors in place and heading.
struct Condition {
  const char *name;
  double blur, noise, brightness, tilt;
  double cornerHeights[2]; // two opposite corners at [0], the other two at [1]
  double minShare, maxPositionMm, maxHeadingDeg;
};

// Each condition changes the image of the same hundred robots, so the figures can be compared with
// one another. A minimum share of 0.90 lets ten robots be missed, 1.00 none.
TEST_F(TrackerOnFrames, HundredRobotsAt1080pPerCondition) {
  constexpr int kRobots = 100;
  // Bounds a little above what the tracker reaches here, so that a regression shows.
  const Condition conditions[] = {
      {"clean", 0.0, 0.0, 1.0, 0.0, {50, 50}, 1.00, 0.5, 0.6},
      {"blur", 1.5, 0.0, 1.0, 0.0, {50, 50}, 0.90, 0.8, 1.0},
      {"noise", 0.0, 6.0, 1.0, 0.0, {50, 50}, 0.95, 0.8, 1.0},
      {"dim", 0.0, 0.0, 0.3, 0.0, {50, 50}, 1.00, 0.5, 0.6},
      {"tilt", 0.0, 0.0, 1.0, 20.0, {50, 50}, 1.00, 0.8, 0.8},
      {"tilt, corners at two heights", 0.0, 0.0, 1.0, 20.0, {0, 100}, 1.00, 1.5, 1.0},
  };
  placeGrid(kRobots);
  for (const Condition &c : conditions) {
    SCOPED_TRACE(c.name);
    std::vector<CornerPlace> corners = cornersAt(c.cornerHeights[0]);
    // Corners 0 and 3 keep the first height. For {0, 100} they lie on the floor and corners 1 and
    // 2 at 100 mm, so the tracker cannot rely on one common plane.
    corners[1].height = corners[2].height = c.cornerHeights[1];
    // A new tracker for each condition, so that poses and counts from the last one cannot pass for
    // this one's.
    openOnFrames(configJson(kRobots, corners));
    MorvikSimCamera cam = camera();
    cam.blurSigmaPx = c.blur;
    cam.noiseSigma = c.noise;
    cam.brightness = c.brightness;
    cam.tiltDeg = c.tilt;
    const Frame frame = render(cam, kRobots, {corners, {}, {}});
    processFrame(frame);
    const Accuracy a = compareWithTruth(kRobots, frame.timeUs);
    std::printf("%-30s detected %5.1f %%  position %.3f mm  heading %.3f deg\n", c.name, 100.0 * a.share,
                a.meanPositionMm, a.meanHeadingDeg);
    EXPECT_GE(a.share, c.minShare);
    EXPECT_LE(a.meanPositionMm, c.maxPositionMm);
    EXPECT_LE(a.meanHeadingDeg, c.maxHeadingDeg);
    MorvikTrackStats stats{};
    ASSERT_EQ(morvikTrackGetStats(&stats), 0);
    // All four corners and no unknown marker: the poor image must not make the tracker read a
    // marker that is not there.
    EXPECT_EQ(stats.cornersSeen, 4);
    EXPECT_EQ(stats.lastUnknownMarkers, 0);
    // Needed inside the loop, because a process holds one tracker at a time.
    morvikTrackClose();
  }
}

// A marker mounted a quarter turn off: the config's offset gives the robot's heading back.
TEST_F(TrackerOnFrames, TheMarkerHeadingOffsetTurnsTheReportedHeading) {
  placeGrid(1);
  std::string config = configJson(1, cornersAt(50));
  // 15 is the length of the text "address": 3000 with its quotes, so exactly that is replaced and
  // the new field follows the address.
  config.replace(config.find(R"("address": 3000)"), 15, R"("address": 3000, "heading_offset_deg": 90)");
  openOnFrames(config);
  const Frame frame = render(camera(), 1, {cornersAt(50), {}, {}});
  processFrame(frame);
  double h = 0.0;
  MorvikSimRobot truth{};
  ASSERT_EQ(morvikTrackGetPose(kFirstAddress, nullptr, nullptr, &h, nullptr), 0);
  ASSERT_EQ(morvikSimGetRobot(kFirstAddress, &truth), 0);
  // The rendering is not told of the offset, so the reported heading must be 90 degrees beyond the
  // simulator's. With a truth of 300 the sum is 390, and a reported 30 still gives 0 after the
  // remainder.
  EXPECT_NEAR(std::remainder(h - (truth.headingDeg + 90.0), 360.0), 0.0, 1.0);
}

// The scene's last list gives robots other markers than their own. Marker 0 then shows on two
// robots, and the tracker cannot tell which is 3000, so it must use neither.
TEST_F(TrackerOnFrames, AMarkerSeenTwiceIsReportedAndNotUsedAndUnknownOnesAreCounted) {
  placeGrid(4);
  openOnFrames(configJson(3, cornersAt(50))); // robot 3003 is not in the table
  // Robot 3001 also carries marker 0 (robot 3000's); robot 3003 carries a marker nobody has.
  const Frame frame = render(camera(), 4, {cornersAt(50), {}, {{kFirstAddress + 1, 0}, {kFirstAddress + 3, 77}}});
  processFrame(frame);
  MorvikTrackStats stats{};
  ASSERT_EQ(morvikTrackGetStats(&stats), 0);
  EXPECT_EQ(stats.lastDuplicateMarkers, 1);
  EXPECT_EQ(stats.lastUnknownMarkers, 1);
  EXPECT_EQ(stats.robotsSeen, 1); // 3002 only
  // 1 means the robot is in the config but has no pose yet. 3001 gets it too, since its own marker
  // was replaced in the picture.
  EXPECT_EQ(morvikTrackGetPose(kFirstAddress, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(morvikTrackGetPose(kFirstAddress + 1, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(morvikTrackGetPose(kFirstAddress + 2, nullptr, nullptr, nullptr, nullptr), 0);
  // -1 is for an address the config does not name, even though that robot stands in the picture.
  EXPECT_EQ(morvikTrackGetPose(kFirstAddress + 3, nullptr, nullptr, nullptr, nullptr), -1);
}

// Both robots are in view throughout; what is missing in the first frame is enough corners to
// place them by.
TEST_F(TrackerOnFrames, FewerThanTwoCornersGiveNoPosesAndAreCounted) {
  placeGrid(2);
  openOnFrames(configJson(2, cornersAt(50)));
  const std::vector<CornerPlace> oneCorner{cornersAt(50)[0]};
  processFrame(render(camera(), 2, {oneCorner, {}, {}}));
  MorvikTrackStats stats{};
  ASSERT_EQ(morvikTrackGetStats(&stats), 0);
  EXPECT_EQ(stats.frames, 1);
  EXPECT_EQ(stats.framesWithoutCorners, 1);
  EXPECT_EQ(stats.cornersSeen, 1);
  // The robots are known, so the answer is 1 and not -1.
  EXPECT_EQ(morvikTrackGetPose(kFirstAddress, nullptr, nullptr, nullptr, nullptr), 1);
  // Two of them are enough.
  const std::vector<CornerPlace> twoCorners{cornersAt(50)[0], cornersAt(50)[3]};
  processFrame(render(camera(), 2, {twoCorners, {}, {}}));
  // The same tracker recovers with the next frame: a share of 1.0 is both robots.
  EXPECT_EQ(compareWithTruth(2, 0).share, 1.0);
}

TEST_F(TrackerOnFrames, ARobotNotSeenKeepsItsPoseWithAGrowingAge) {
  placeGrid(2);
  openOnFrames(configJson(2, cornersAt(50)));
  Frame first = render(camera(), 2, {cornersAt(50), {}, {}});
  processFrame(first);
  // The scene's second list names robots to leave out, here the second one.
  Frame later = render(camera(), 2, {cornersAt(50), {kFirstAddress + 1}, {}});
  // The time is set by hand so that the age is exact. Without a live source, ages are taken
  // against the newest frame: first + 500,000 less first gives 500,000 for the hidden robot and 0
  // for the one seen again.
  later.timeUs = first.timeUs + 500'000;
  processFrame(later);
  double x = 0.0;
  int64_t age = -1;
  MorvikSimRobot truth{};
  ASSERT_EQ(morvikTrackGetPose(kFirstAddress + 1, &x, nullptr, nullptr, &age), 0);
  ASSERT_EQ(morvikSimGetRobot(kFirstAddress + 1, &truth), 0);
  EXPECT_EQ(age, 500'000);
  // The old position is still given; it is up to the caller to judge it by its age.
  EXPECT_NEAR(x, truth.x, 1.0);
  ASSERT_EQ(morvikTrackGetPose(kFirstAddress, nullptr, nullptr, nullptr, &age), 0);
  EXPECT_EQ(age, 0);
}

TEST_F(TrackerOnFrames, AJumpIsHeldBackUntilTheNextFrameConfirmsIt) {
  placeGrid(1);
  openOnFrames(configJson(1, cornersAt(50)));
  Frame frame = render(camera(), 1, {cornersAt(50), {}, {}});
  processFrame(frame);
  MorvikSimRobot before{};
  ASSERT_EQ(morvikSimGetRobot(kFirstAddress, &before), 0);
  // 300 mm in a thirtieth of a second: no robot drives that.
  morvikSimPlaceRobot(kFirstAddress, before.x + 300.0, before.y + 300.0, before.headingDeg);
  // Both frames to come are timed from the first one, 33 ms apart. The move is 300 mm along each
  // axis, about 424 mm in all, or nearly 13 metres a second.
  int64_t t = frame.timeUs;
  for (int confirmations = 0; confirmations < 2; ++confirmations) {
    frame = render(camera(), 1, {cornersAt(50), {}, {}});
    frame.timeUs = t += 33'000;
    processFrame(frame);
    double x = 0.0;
    // A held jump does not take the pose away: the robot still answers with its old place.
    ASSERT_EQ(morvikTrackGetPose(kFirstAddress, &x, nullptr, nullptr, nullptr), 0);
    MorvikTrackStats stats{};
    ASSERT_EQ(morvikTrackGetStats(&stats), 0);
    // Still 1 in the second round: the sighting that confirms the jump is not counted as another.
    EXPECT_EQ(stats.jumpsHeld, 1);
    // Held at the first sighting, taken at the second.
    EXPECT_NEAR(x, confirmations == 0 ? before.x : before.x + 300.0, 1.0);
  }
}

// First the answers with no tracker open, then the argument checks with one open, and last a
// second open.
TEST(TrackerApi, NullAndRangeRules) {
  EXPECT_EQ(morvikTrackOpen(nullptr, nullptr, 0), MORVIK_TRACK_ERROR_ARGUMENT);
  EXPECT_EQ(morvikTrackGetPose(1, nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(morvikTrackGetStats(nullptr), -1);
  EXPECT_EQ(morvikTrackGetAddresses(nullptr, 0), -1);
  EXPECT_EQ(morvikTrackWaitFrames(1, 0), -1);
  EXPECT_EQ(morvikTrackClose(), MORVIK_TRACK_ERROR_CLOSED);
  uint8_t pixels[32 * 32] = {};
  // The arguments are good here, so the refusal can only come from the missing session.
  EXPECT_EQ(morvikTrackProcessFrame(pixels, 32, 32, 32, 0), MORVIK_TRACK_ERROR_CLOSED);
  openOnFrames(configJson(2, cornersAt(50)));
  EXPECT_EQ(morvikTrackProcessFrame(nullptr, 32, 32, 32, 0), MORVIK_TRACK_ERROR_ARGUMENT);
  // A row of 32 pixels needs at least 32 bytes, so a stride of 31 is refused; in the next call the
  // width of 8 is under the minimum of 16.
  EXPECT_EQ(morvikTrackProcessFrame(pixels, 32, 32, 31, 0), MORVIK_TRACK_ERROR_ARGUMENT);
  EXPECT_EQ(morvikTrackProcessFrame(pixels, 8, 32, 32, 0), MORVIK_TRACK_ERROR_ARGUMENT);
  int32_t addresses[1] = {};
  EXPECT_EQ(morvikTrackGetAddresses(addresses, 1), 2); // the count, though only one fits
  EXPECT_EQ(addresses[0], kFirstAddress);
  MorvikTrackOptions again;
  morvikTrackDefaultOptions(&again);
  // A good config on purpose: a bad one would be refused by the parser before the check for an
  // open tracker is reached.
  const std::string config = configJson(1, cornersAt(50));
  again.configText = config.c_str();
  char error[128];
  EXPECT_EQ(morvikTrackOpen(&again, error, sizeof error), MORVIK_TRACK_ERROR_ARGUMENT);
  EXPECT_STREQ(error, "a tracker is already open in this process");
  // The refused open has left the first tracker in place, so this close finds it.
  EXPECT_EQ(morvikTrackClose(), 0);
}

} // namespace
} // namespace morvik::track::test
