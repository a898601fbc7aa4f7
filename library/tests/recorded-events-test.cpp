// What the recording holds besides exchanges: tracked poses handed in by the application, the
// command timeout stopping a robot, and on the simulator the true poses of its arena. The real
// library and simulator write the file; the project's reader reads it back.
#include <morvik-sim.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "command-slot-decoder.h"
#include "morvik-lib/recorder.h"
#include "output-capture.h"
#include "recording-link-fixture.h"

using namespace morvik;
using namespace morvik::testing;
using recording::Event;
using recording::RecordType;

namespace {

std::vector<recording::Pose> posesOf(const ReadBack &back, RecordType type) {
  std::vector<recording::Pose> poses;
  for (const Event &e : back.events) {
    if (e.type == type) {
      poses.insert(poses.end(), e.poses.begin(), e.poses.end());
    }
  }
  return poses;
}

// Every record's stamp at or after the previous one's, as readers require.
void expectStampsInOrder(const ReadBack &back) {
  for (size_t n = 1; n < back.events.size(); ++n) {
    EXPECT_GE(back.events[n].stamp, back.events[n - 1].stamp) << "record " << n;
  }
}

} // namespace

TEST_F(ManualRecordingTest, TrackedPoseArgumentsAreCheckedAndNothingIsKeptWithoutARecording) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    int32_t address;
    double x, y, heading;
    int64_t age;
  };
  const std::string file = path("refused.rec");
  ASSERT_EQ(startRecording(file.c_str()), 0);
  for (const Case &c : {Case{-1, 0, 0, 0, 0}, Case{3000, kNan, 0, 0, 0}, Case{3000, 0, kInf, 0, 0},
                        Case{3000, 0, 0, -kInf, 0}, Case{3000, 2e9, 0, 0, 0}, Case{3000, 0, 0, 0, -1}}) {
    EXPECT_EQ(recordTrackedPose(c.address, c.x, c.y, c.heading, c.age), -1)
        << c.address << " " << c.x << " " << c.y << " " << c.heading << " " << c.age;
  }
  exchange(0);
  ASSERT_EQ(stopRecording(), 0);
  EXPECT_EQ(recordTrackedPose(3000, 1, 2, 3, 0), 1); // no recording: not kept for the next one
  ASSERT_EQ(startRecording(file.c_str()), 0);
  exchange(0);
  ASSERT_EQ(stopRecording(), 0);
  const ReadBack back = readRecording(file);
  ASSERT_TRUE(back.opened) << back.error;
  EXPECT_TRUE(posesOf(back, RecordType::TrackedPoses).empty());
}

TEST_F(ManualRecordingTest, TrackedPosesReadBackWithTheirValuesAndAges) {
  registerDirectly({3000, 3001});
  const std::string file = path("tracked.rec");
  ASSERT_EQ(startRecording(file.c_str()), 0);
  exchange(0);
  // More than one record's worth, with the edges of the ranges.
  const std::vector<recording::Pose> handed = {
      {3000, 120.5f, -40.25f, 90.0f, 0},      {3001, 0.0f, 0.0f, -179.5f, 1500},
      {0, -1e9f, 1e9f, 1e9f, 0},              {65535, 1000.0f, 2000.0f, 359.9f, 20},
      {3000, 121.0f, -40.0f, 91.0f, 40'000},  {3001, 1.0f, 1.0f, 0.0f, 0},
      {7, 5.0f, 6.0f, 7.0f, 0},               {8, 8.0f, 9.0f, 10.0f, 0},
      {INT32_MAX, 3.0f, 4.0f, 5.0f, 100'000}};
  for (const auto &p : handed) {
    ASSERT_EQ(recordTrackedPose(p.address, p.xMm, p.yMm, p.headingDeg, p.ageMicros), 0);
  }
  EXPECT_EQ(recordTrackedPose(9, 0, 0, 0, INT64_MAX), 0); // recorded as the longest age
  exchange(0);
  ASSERT_EQ(stopRecording(), 0);

  const ReadBack back = readRecording(file);
  ASSERT_TRUE(back.opened) << back.error;
  EXPECT_EQ(back.damagedRecords, 0u);
  expectStampsInOrder(back);
  const auto poses = posesOf(back, RecordType::TrackedPoses);
  ASSERT_EQ(poses.size(), handed.size() + 1);
  for (size_t n = 0; n < handed.size(); ++n) {
    EXPECT_EQ(poses[n].address, handed[n].address) << n;
    EXPECT_EQ(poses[n].xMm, handed[n].xMm) << n;
    EXPECT_EQ(poses[n].yMm, handed[n].yMm) << n;
    EXPECT_EQ(poses[n].headingDeg, handed[n].headingDeg) << n;
    EXPECT_GE(poses[n].ageMicros, handed[n].ageMicros) << n; // aged by the wait for the exchange
  }
  EXPECT_EQ(poses.back().ageMicros, UINT32_MAX);
  // The poses follow the exchange that took them over.
  size_t firstPoses = 0;
  while (back.events[firstPoses].type != RecordType::TrackedPoses) {
    ++firstPoses;
  }
  EXPECT_EQ(back.events[firstPoses - 1].type, RecordType::Exchange);
  EXPECT_EQ(back.events[firstPoses - 1].exchangeNumber, 1u);
}

// Many threads hand in poses while exchanges run: every pose is either in the file or counted as
// dropped, in the end record and by the caller's result alike.
TEST_F(RecordingTest, PosesFromManyThreadsAreAllRecordedOrCounted) {
  const std::vector<int32_t> robots = {3000};
  const std::string file = path("threads.rec");
  ASSERT_EQ(startRecording(file.c_str()), 0);
  startCommunication(robots.data(), 1);
  constexpr int kThreads = 4, kEach = 3000;
  std::atomic<int> taken{0}, dropped{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; n < kEach; ++n) {
        const int32_t result = recordTrackedPose(t, n, -n, 0, 0);
        (result == 0 ? taken : dropped).fetch_add(1);
        ASSERT_TRUE(result == 0 || result == -2) << result;
      }
    });
  }
  for (auto &t : threads) {
    t.join();
  }
  ASSERT_TRUE(exchangesPass(2));
  OutputCapture capture(stderr);
  stopCommunication();
  ASSERT_EQ(stopRecording(), 0); // poses dropped are no exchanges dropped
  const std::string err = capture.stop();

  const ReadBack back = readRecording(file);
  ASSERT_TRUE(back.opened) << back.error;
  EXPECT_EQ(back.damagedRecords, 0u);
  expectStampsInOrder(back);
  const auto poses = posesOf(back, RecordType::TrackedPoses);
  EXPECT_EQ(poses.size(), static_cast<size_t>(taken.load()));
  ASSERT_TRUE(back.sawEnd);
  EXPECT_EQ(back.events.back().posesDropped, static_cast<uint32_t>(dropped.load()));
  if (dropped.load() > 0) {
    EXPECT_NE(err.find(std::to_string(dropped.load()) + " tracked poses dropped"), std::string::npos) << err;
  }
  // Each thread's poses keep the order it handed them in.
  std::vector<int> next(kThreads, 0);
  for (const auto &p : poses) {
    ASSERT_GE(p.address, 0);
    ASSERT_LT(p.address, kThreads);
    EXPECT_GE(static_cast<int>(p.xMm), next[static_cast<size_t>(p.address)]);
    next[static_cast<size_t>(p.address)] = static_cast<int>(p.xMm) + 1;
  }
}

// With no exchange to take them, poses fill the mailbox; the next ones are refused at once and
// counted, and stopping the recording still writes those it holds.
TEST_F(ManualRecordingTest, AFullMailboxRefusesPosesAndTheStopWritesTheRest) {
  const std::string file = path("full.rec");
  ASSERT_EQ(startRecording(file.c_str()), 0);
  int32_t taken = 0;
  while (recordTrackedPose(1, taken, 0, 0, 0) == 0) {
    ++taken;
    ASSERT_LT(taken, 1 << 20) << "the mailbox never filled";
  }
  EXPECT_EQ(recordTrackedPose(1, 0, 0, 0, 0), -2);
  OutputCapture capture(stderr);
  ASSERT_EQ(stopRecording(), 0);
  const std::string err = capture.stop();
  EXPECT_NE(err.find(file + ": 2 tracked poses dropped"), std::string::npos) << err;

  const ReadBack back = readRecording(file);
  ASSERT_TRUE(back.opened) << back.error;
  const auto poses = posesOf(back, RecordType::TrackedPoses);
  ASSERT_EQ(poses.size(), static_cast<size_t>(taken));
  EXPECT_EQ(poses.back().xMm, static_cast<float>(taken - 1));
  EXPECT_EQ(back.events.back().posesDropped, 2u);
}

TEST_F(ManualRecordingTest, TheCommandTimeoutStoppingARobotIsRecordedBeforeThePacketThatStopsIt) {
  registerDirectly({3000, 3001});
  const std::string file = path("timeout.rec");
  ASSERT_EQ(startRecording(file.c_str()), 0);
  setCommandTimeout(1);
  setLeftSpeed(3001, 40);
  ASSERT_TRUE(eventually([this] {
    exchange(0);
    return commandTimedOut(3001) == 1;
  }));
  exchange(0);
  setCommandTimeout(0);
  ASSERT_EQ(stopRecording(), 0);

  const ReadBack back = readRecording(file);
  ASSERT_TRUE(back.opened) << back.error;
  EXPECT_EQ(back.damagedRecords, 0u);
  size_t at = 0, timeouts = 0;
  for (size_t n = 0; n < back.events.size(); ++n) {
    if (back.events[n].type == RecordType::CommandTimeout) {
      at = n;
      ++timeouts;
    }
  }
  ASSERT_EQ(timeouts, 1u);
  EXPECT_EQ(back.events[at].address, 3001);
  EXPECT_EQ(back.events[at].robotIndex, 1u);
  const Event &carried = back.events.at(at + 1);
  ASSERT_EQ(carried.type, RecordType::Exchange);
  EXPECT_EQ(recording::commandSlot(carried.command.data(), 1).leftSpeed, 0);
}

TEST_F(RecordingTest, OnTheSimulatorTheTruePosesOfItsArenaAreRecorded) {
  recorder::recordTruePoses(true);
  morvikSimPlaceRobot(3000, 100.0, 200.0, 30.0);
  morvikSimPlaceRobot(3001, 640.25, 80.5, -90.0);
  const std::vector<int32_t> robots = {3000, 3001};
  const std::string file = path("true.rec");
  ASSERT_EQ(startRecording(file.c_str()), 0);
  startCommunication(robots.data(), 2);
  ASSERT_TRUE(exchangesPass(2));
  stopCommunication();
  ASSERT_EQ(stopRecording(), 0);

  const ReadBack back = readRecording(file);
  ASSERT_TRUE(back.opened) << back.error;
  EXPECT_EQ(back.damagedRecords, 0u);
  expectStampsInOrder(back);
  const auto poses = posesOf(back, RecordType::TruePoses);
  ASSERT_GE(poses.size(), 2u);
  for (const auto &p : poses) {
    MorvikSimRobot r{};
    ASSERT_EQ(morvikSimGetRobot(p.address, &r), 0) << p.address;
    EXPECT_EQ(p.xMm, static_cast<float>(r.x));
    EXPECT_EQ(p.yMm, static_cast<float>(r.y));
    EXPECT_EQ(p.headingDeg, static_cast<float>(r.headingDeg));
    EXPECT_EQ(p.ageMicros, 0u);
  }
  EXPECT_EQ(poses[0].address, 3000);
  EXPECT_EQ(poses[0].xMm, 100.0f);
  EXPECT_EQ(poses[1].address, 3001);
  EXPECT_EQ(poses[1].yMm, 80.5f);
}
