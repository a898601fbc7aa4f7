// The replay of what a recording holds besides the exchanges: the command timeout stopping a robot,
// the simulator's true poses, and a registration changing robots all the time, whose memory must
// stay bounded by the robots registered at a time.
#include <morvik-link.h>
#include <morvik-sim.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "morvik-lib/recorder.h"
#include "recording-link-fixture.h"
#include "replay-timeline.h"

using namespace morvik;
using namespace morvik::testing;
using morvik::view::RobotSample;
using morvik::view::SwarmSample;
using morvik::view::replay::ReplayState;
using morvik::view::replay::Timeline;
using recording::RecordType;

namespace {

RobotSample robot(const SwarmSample &s, int32_t address) {
  const auto found = std::find_if(s.robots.begin(), s.robots.end(), [&](const RobotSample &r) { return r.address == address; });
  if (found == s.robots.end()) {
    ADD_FAILURE() << "robot " << address << " not in the sample";
    return {};
  }
  return *found;
}

SwarmSample sampleAt(const Timeline &timeline, int64_t stamp) {
  ReplayState state;
  timeline.advance(state, 0, stamp);
  return state.sample(stamp);
}

} // namespace

using ReplayEvents = ManualRecordingTest;

TEST_F(ReplayEvents, ATimedOutRobotShowsAsSuchUntilItIsDrivenAgainOnTheTrueArena) {
  recorder::recordTruePoses(true);
  morvikSimPlaceRobot(3000, 250.0, 400.0, 30.0);
  morvikSimPlaceRobot(3001, 600.0, 120.0, -90.0);
  registerDirectly({3000, 3001});
  const std::string file = path("timeout-replay.rec");
  ASSERT_EQ(startRecording(file.c_str()), 0);
  setLeftSpeed(3001, 40);
  exchange(0); // it drives before the timeout can stop it
  setCommandTimeout(1);
  ASSERT_TRUE(eventually([this] {
    exchange(0);
    return commandTimedOut(3001) == 1;
  }));
  exchange(0);
  setCommandTimeout(0);
  setLeftSpeed(3001, 30);
  exchange(0);
  ASSERT_EQ(stopRecording(), 0);

  const ReadBack back = readRecording(file);
  ASSERT_TRUE(back.opened) << back.error;
  const auto timeout = std::find_if(back.events.begin(), back.events.end(),
                                    [](const auto &e) { return e.type == RecordType::CommandTimeout; });
  ASSERT_NE(timeout, back.events.end());
  const int64_t stopped = std::next(timeout)->stamp; // the exchange that carried the stop
  const int64_t driven = back.exchanges().back().stamp;

  Timeline timeline;
  std::string error;
  ASSERT_TRUE(timeline.load(file, error)) << error;
  const SwarmSample before = sampleAt(timeline, timeout->stamp - 1);
  EXPECT_FALSE(robot(before, 3001).timedOut);
  const SwarmSample atStop = sampleAt(timeline, stopped);
  EXPECT_TRUE(robot(atStop, 3001).timedOut);
  EXPECT_EQ(robot(atStop, 3001).speed, (std::array<int32_t, 2>{0, 0}));
  EXPECT_FALSE(robot(atStop, 3000).timedOut);
  const SwarmSample later = sampleAt(timeline, driven);
  EXPECT_FALSE(robot(later, 3001).timedOut);
  EXPECT_EQ(robot(later, 3001).speed[0], 30);

  // The simulator's arena, where the robots truly were (nothing moved them).
  EXPECT_TRUE(later.simulator);
  EXPECT_EQ(later.arenaMm, MORVIK_SIM_ARENA_SIZE_MM);
  EXPECT_EQ(robot(later, 3000).x, 250.0);
  EXPECT_EQ(robot(later, 3000).y, 400.0);
  EXPECT_EQ(robot(later, 3001).heading, -90.0);
}

// Four new robots registered every 2 s of recorded time for many minutes: each keyframe holds the
// robots registered then, never every robot the file ever named.
TEST(ReplayMemory, KeyframesHoldOnlyTheRobotsRegisteredAtTheirTime) {
  const std::string file = tempRecordingPath("many-registrations.rec");
  std::FILE *out = std::fopen(file.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  const int64_t start = 1'000'000;
  const int32_t first[4] = {1, 2, 3, 4};
  uint8_t header[recording::kHeaderMaxSize];
  std::fwrite(header, 1, recording::encodeHeader(header, 0, start, first, 4), out);
  const auto put = [&](const uint8_t *body) {
    uint8_t crc[4];
    recording::putU32(crc, recording::crc32(body, recording::kRecordBodySize));
    std::fwrite(body, 1, recording::kRecordBodySize, out);
    std::fwrite(crc, 1, 4, out);
  };
  constexpr int kChanges = 400;
  uint8_t body[recording::kRecordBodySize];
  const uint8_t packet[recording::kPacketBytes] = {0x27};
  uint32_t number = 0;
  for (int n = 0; n < kChanges; ++n) {
    const int64_t at = start + 2'000'000LL * n;
    const int32_t robots[4] = {10 * n + 100, 10 * n + 101, 10 * n + 102, 10 * n + 103};
    recording::encodeRegistration(body, at, 4, 0, 4, robots);
    put(body);
    for (int k = 0; k < 4; ++k) {
      recording::encodeExchange(body, at + 500'000 * k, 0, 0x0F, 0, 0, 64, number++, packet, packet);
      put(body);
    }
  }
  ASSERT_EQ(std::fclose(out), 0);

  Timeline timeline;
  std::string error;
  ASSERT_TRUE(timeline.load(file, error)) << error;
  std::remove(file.c_str());
  EXPECT_GE(timeline.keyframes(), static_cast<size_t>(kChanges) - 1);
  EXPECT_LE(timeline.keyframeRobotRows(), 4 * timeline.keyframes());
  const SwarmSample last = sampleAt(timeline, start + 2'000'000LL * kChanges);
  ASSERT_EQ(last.robots.size(), 4u);
  EXPECT_EQ(last.robots[0].address, 10 * (kChanges - 1) + 100);
}

// A start so late that the windows counted from it would overflow is refused, as by the export.
TEST(ReplayMemory, AMonotonicStartNearTheEndOfTimeIsRefused) {
  Timeline timeline;
  std::string error;
  const std::string file = std::string(MORVIK_CRAFTED_DIR) + "/header-monotonic-too-late.rec";
  EXPECT_FALSE(timeline.load(file, error));
  EXPECT_EQ(error, file + ": damaged recording header (times)");
}
