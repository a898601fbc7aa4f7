// The replay against the live library: a run recorded on the simulator, exchange by exchange, and
// the replay's snapshot at each recorded stamp equal to what the getters said after that exchange;
// a jump anywhere equal to playing there; the replay's controls.
#include <morvik-link.h>

#include <cmath>
#include <map>
#include <thread>

#include "recording-link-fixture.h"
#include "replay-source.h"
#include "replay-timeline.h"

using namespace morvik;
using namespace morvik::testing;
using morvik::view::RobotSample;
using morvik::view::SwarmSample;
using morvik::view::replay::ReplaySource;
using morvik::view::replay::ReplayState;
using morvik::view::replay::Timeline;

namespace {

// What the live view reads through the getters, for the fields a recording carries.
struct Seen {
  int32_t x, y, heading, battery, flagsRx, missed;
  std::array<int, 3> rgb;
  std::array<int32_t, 8> proximity;
  std::array<int32_t, 4> ground;
  std::array<int32_t, 2> speed;
  bool sleeping, charging;
  bool operator==(const Seen &) const = default;
};

Seen fromGetters(int32_t a) {
  Seen s{};
  s.x = getOdomXpos(a);
  s.y = getOdomYpos(a);
  s.heading = getOdomTheta(a);
  getBatteryAdc(a);
  s.battery = getBatteryPercent(a);
  s.flagsRx = getFlagRX(a);
  s.missed = getMissedReplies(a);
  s.rgb = {getRed(a), getGreen(a), getBlue(a)};
  getAllProximity(a, s.proximity.data());
  getAllGround(a, s.ground.data());
  s.speed = {getLeftSpeed(a), getRightSpeed(a)};
  s.sleeping = (getFlagTX(a, 0) & MORVIK_FLAG0_SLEEP) != 0;
  s.charging = robotIsCharging(a) != 0;
  return s;
}

Seen fromSample(const RobotSample &r) {
  Seen s{};
  s.x = static_cast<int32_t>(std::lround(r.x.value_or(-99999)));
  s.y = static_cast<int32_t>(std::lround(r.y.value_or(-99999)));
  s.heading = static_cast<int32_t>(std::lround(r.heading.value_or(-99999)));
  s.battery = r.batteryPercent;
  s.flagsRx = r.flagsRx;
  s.missed = r.missedReplies;
  s.rgb = r.rgb;
  s.proximity = r.proximity;
  s.ground = r.ground;
  s.speed = r.speed;
  s.sleeping = r.sleeping;
  s.charging = r.charging;
  return s;
}

// The command side shows what the table holds as soon as a setter runs, the recording what the
// packets carried: the two agree for the robots the exchange just served.
Seen replySideOnly(Seen s) {
  s.rgb = {};
  s.speed = {};
  s.sleeping = false;
  return s;
}

std::string describe(const Seen &s) {
  return "odometry " + std::to_string(s.x) + "," + std::to_string(s.y) + "," + std::to_string(s.heading) +
         " battery " + std::to_string(s.battery) + " flags " + std::to_string(s.flagsRx) + " missed " +
         std::to_string(s.missed) + " rgb " + std::to_string(s.rgb[0]) + " speed " + std::to_string(s.speed[0]) +
         "," + std::to_string(s.speed[1]) + " prox0 " + std::to_string(s.proximity[0]);
}

class Replay : public ManualRecordingTest {
protected:
  // A seeded run of six robots with a fifth of the replies lost, commands changing on the way;
  // after each exchange, what the getters said of every robot, and the stamp the file gives it.
  void recordRun(int exchanges) {
    sim::setFixedTimeStep(std::chrono::milliseconds(4));
    sim::setReplyLoss(0.2, 11);
    registerDirectly(robots_);
    for (int32_t a : robots_) {
      setLeftSpeed(a, static_cast<int8_t>(10 + a % 7));
      setRightSpeed(a, 25);
    }
    file_ = path("replay.rec");
    ASSERT_EQ(startRecording(file_.c_str()), 0);
    seen_.assign(static_cast<size_t>(exchanges), {});
    exchangeGroupsInTurn(exchanges, robots_, [&](int n, int slot, int32_t) {
      if (slot != 0) {
        return; // once per exchange
      }
      for (int32_t a : robots_) {
        seen_[static_cast<size_t>(n)][a] = fromGetters(a);
      }
      // Commands change as the run goes on: LEDs, speeds, sleep.
      if (n == 40) {
        setRed(robots_[1], 70);
        setBlue(robots_[1], 20);
        setLeftSpeed(robots_[2], -40);
      }
      if (n == 80) {
        enableSleep(robots_[3]);
      }
    });
    ASSERT_EQ(stopRecording(), 0);
    const ReadBack back = readRecording(file_);
    ASSERT_TRUE(back.opened) << back.error;
    for (const auto &e : back.exchanges()) {
      stamps_.push_back(e.stamp);
    }
    ASSERT_EQ(stamps_.size(), static_cast<size_t>(exchanges));
    start_ = back.header.monoStartMicros;
  }

  const std::vector<int32_t> robots_ = {3000, 3001, 3002, 3003, 3004, 3005};
  std::string file_;
  std::vector<std::map<int32_t, Seen>> seen_;
  std::vector<int64_t> stamps_;
  int64_t start_ = 0;
};

} // namespace

TEST_F(Replay, EachRecordedStampShowsWhatTheGettersSaidAfterThatExchange) {
  recordRun(200);
  Timeline timeline;
  std::string error;
  ASSERT_TRUE(timeline.load(file_, error)) << error;
  ASSERT_EQ(timeline.steps(), 200u);
  ReplayState state;
  size_t next = SIZE_MAX;
  for (size_t n = 0; n < stamps_.size(); ++n) {
    next = timeline.advance(state, next, stamps_[n]);
    const SwarmSample s = state.sample(stamps_[n]);
    ASSERT_EQ(s.mode, "replay");
    ASSERT_EQ(s.registered, 6);
    ASSERT_EQ(s.robots.size(), robots_.size());
    for (size_t i = 0; i < s.robots.size(); ++i) {
      const RobotSample &r = s.robots[i];
      const bool served = i / 4 == n % 2; // groups 0 and 1 in turn
      const Seen expected = served ? seen_[n].at(r.address) : replySideOnly(seen_[n].at(r.address));
      const Seen replayed = served ? fromSample(r) : replySideOnly(fromSample(r));
      ASSERT_EQ(replayed, expected) << "exchange " << n << " robot " << r.address << ": replay "
                                    << describe(replayed) << ", getters " << describe(expected);
    }
  }
  // Over the run: the robots moved, changed colour and went to sleep, so the comparison saw it.
  const auto &last = seen_.back();
  EXPECT_NE(last.at(3000).x, 0);
  EXPECT_EQ(last.at(3001).rgb, (std::array<int, 3>{70, 0, 20}));
  EXPECT_TRUE(last.at(3003).sleeping);
}

// A jump to any moment, forwards or back, shows what playing up to it shows: from the start, and
// from the keyframe before it (keyframes every few exchanges here).
TEST_F(Replay, AJumpShowsWhatPlayingThereShows) {
  recordRun(200);
  Timeline timeline;
  std::string error;
  ASSERT_TRUE(timeline.load(file_, error, (stamps_.back() - start_) / 20 + 1)) << error;
  ASSERT_GT(timeline.keyframes(), 10u);
  std::vector<std::string> played;
  ReplayState state;
  size_t next = SIZE_MAX;
  for (int64_t stamp : stamps_) {
    next = timeline.advance(state, next, stamp);
    std::string text;
    for (const RobotSample &r : state.sample(stamp).robots) {
      text += describe(fromSample(r)) + ";";
    }
    played.push_back(text);
  }
  ReplayState jumper;
  size_t at = SIZE_MAX;
  for (size_t n : {199u, 0u, 150u, 3u, 100u, 101u, 57u, 199u, 2u}) {
    at = timeline.advance(jumper, at, stamps_[n]);
    std::string text;
    for (const RobotSample &r : jumper.sample(stamps_[n]).robots) {
      text += describe(fromSample(r)) + ";";
    }
    EXPECT_EQ(text, played[n]) << "jump to exchange " << n;
  }
}

TEST_F(Replay, AFileThatIsNotARecordingIsRefusedWithOneLine) {
  const std::string file = path("foreign.rec");
  const std::string text = "time_us,address\n";
  writeFile(file, reinterpret_cast<const uint8_t *>(text.data()), text.size());
  Timeline timeline;
  std::string error;
  EXPECT_FALSE(timeline.load(file, error));
  EXPECT_EQ(error, file + ": not a morvik-link recording (unknown header)");
}

// The controls as the page sends them. Where the replay stands is checked against what can be
// known without a clock: paused it stays put; playing it moves on by at most speed x elapsed.
TEST_F(Replay, PlayPauseSeekAndSpeedDoWhatTheySay) {
  recordRun(100);
  auto timeline = std::make_shared<Timeline>();
  std::string error;
  ASSERT_TRUE(timeline->load(file_, error)) << error;
  ReplaySource source(timeline, 1.0, false);
  const int64_t duration = timeline->durationUs();
  ASSERT_EQ(duration, stamps_.back() - start_);

  EXPECT_EQ(source.control("pause", {}).status, 200);
  const int64_t paused = source.sample().replay->timeUs;
  EXPECT_EQ(source.sample().replay->timeUs, paused) << "paused, it stays put";
  EXPECT_FALSE(source.sample().replay->playing);

  const int64_t middle = stamps_[50] - start_;
  const auto seek = source.control("seek", {{"time_us", std::to_string(middle)}});
  EXPECT_EQ(seek.status, 200);
  EXPECT_NE(seek.body.find("\"time_us\":" + std::to_string(middle)), std::string::npos) << seek.body;
  const SwarmSample there = source.sample();
  EXPECT_EQ(there.replay->timeUs, middle);
  EXPECT_EQ(there.timeUs, stamps_[50]);
  EXPECT_EQ(fromSample(there.robots[0]), seen_[50].at(3000)) << "robot 3000 was served at exchange 50";

  // Beyond the ends: held to the recording.
  source.control("seek", {{"time_us", "-5"}});
  EXPECT_EQ(source.sample().replay->timeUs, 0);
  source.control("seek", {{"time_us", "1e18"}});
  EXPECT_EQ(source.sample().replay->timeUs, duration);

  const struct {
    const char *command;
    std::map<std::string, std::string> arguments;
    int status;
  } refused[] = {
      {"seek", {}, 400},
      {"seek", {{"time_us", "soon"}}, 400},
      {"seek", {{"time_us", "nan"}}, 400},
      {"speed", {{"x", "0"}}, 400},
      {"speed", {{"x", "1001"}}, 400},
      {"speed", {{"x", "-2"}}, 400},
      {"rewind", {}, 404},
  };
  for (const auto &r : refused) {
    EXPECT_EQ(source.control(r.command, r.arguments).status, r.status) << r.command;
  }
  EXPECT_EQ(source.sample().replay->timeUs, duration) << "refused commands change nothing";

  // Playing at 1000 times real speed from the start: never past what the elapsed time allows.
  ASSERT_EQ(source.control("speed", {{"x", "1000"}}).status, 200);
  source.control("seek", {{"time_us", "0"}});
  const auto before = std::chrono::steady_clock::now();
  source.control("play", {});
  const SwarmSample moving = source.sample();
  const auto elapsedUs = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - before).count();
  EXPECT_TRUE(moving.replay->playing || moving.replay->timeUs == duration);
  EXPECT_LE(static_cast<double>(moving.replay->timeUs), 1000 * elapsedUs + 1);
  EXPECT_EQ(moving.replay->speed, 1000);

  // Without a loop it stops at the end; play there starts over.
  ASSERT_TRUE(eventually([&] { return !source.sample().replay->playing; }, std::chrono::seconds(60)));
  EXPECT_EQ(source.sample().replay->timeUs, duration);
  source.control("speed", {{"x", "1"}});
  source.control("play", {});
  EXPECT_LT(source.sample().replay->timeUs, duration);
}

TEST_F(Replay, WithALoopItStartsOverAtTheEnd) {
  recordRun(60);
  auto timeline = std::make_shared<Timeline>();
  std::string error;
  ASSERT_TRUE(timeline->load(file_, error)) << error;
  ReplaySource source(timeline, 1000.0, true);
  int64_t last = source.sample().replay->timeUs;
  // The position goes back once the end has passed; the replay is still playing then.
  ASSERT_TRUE(eventually([&] {
    const auto now = source.sample().replay;
    const bool wrapped = now->timeUs < last;
    last = now->timeUs;
    return wrapped && now->playing;
  }, std::chrono::seconds(60)));
}

// The sampler's thread samples while a server worker hands over the page's commands: every sample
// stays within the recording (and ThreadSanitizer sees the two meet only under the source's lock).
TEST_F(Replay, SamplesAndCommandsFromTwoThreads) {
  recordRun(60);
  auto timeline = std::make_shared<Timeline>();
  std::string error;
  ASSERT_TRUE(timeline->load(file_, error, 10'000)) << error;
  ReplaySource source(timeline, 50.0, true);
  const int64_t duration = timeline->durationUs();
  std::thread worker([&] {
    for (int n = 0; n < 2000; ++n) {
      switch (n % 4) {
      case 0: source.control("seek", {{"time_us", std::to_string((n * 7919) % (duration + 1))}}); break;
      case 1: source.control("play", {}); break;
      case 2: source.control("speed", {{"x", n % 8 == 2 ? "0.5" : "200"}}); break;
      default: source.control("pause", {}); break;
      }
    }
  });
  int outside = 0; // counted, not asserted here: the worker must be joined whatever happens
  for (int n = 0; n < 2000; ++n) {
    const SwarmSample s = source.sample();
    const bool within = s.replay && s.replay->timeUs >= 0 && s.replay->timeUs <= duration &&
                        s.timeUs == start_ + s.replay->timeUs && s.robots.size() == robots_.size();
    outside += within ? 0 : 1;
  }
  worker.join();
  EXPECT_EQ(outside, 0);
}
