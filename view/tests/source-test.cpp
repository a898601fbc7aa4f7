// The snapshot seam: a source other than the live swarm serves the same page, snapshot and stream,
// the page's commands reach it, and the view lets go of it when it stops.
#include <gtest/gtest.h>
#include <httplib.h>
#include <morvik-view.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "view-instance.h"

using morvik::view::ReplayPosition;
using morvik::view::RobotSample;
using morvik::view::SnapshotSource;
using morvik::view::SwarmSample;
using nlohmann::json;

namespace {

// A played-back swarm of two robots whose clock moves one step per snapshot; it records the
// commands it gets.
class PlaybackSource : public SnapshotSource {
public:
  explicit PlaybackSource(std::atomic<bool> &destroyed) : destroyed_(destroyed) {}
  // The flag lives outside the object, so a test can still read it once the source is gone; it
  // must outlive the source.
  ~PlaybackSource() override { destroyed_ = true; }

  SwarmSample sample() override {
    // One mutex guards the clock, the playing flag and the command list, because the test thread
    // reads the list while the view may be calling in.
    std::lock_guard lock(mutex_);
    SwarmSample s;
    // The increment comes first, so snapshots carry 1000, 2000, 3000 and so on. No two are equal,
    // which the stream test relies on.
    s.timeUs = 1000 * ++steps_;
    s.mode = "replay";
    s.arenaMm = 1000;
    s.baseStation = 0;
    // Deliberately not a round figure: the snapshot test expects 250.0, so the view has to round
    // it.
    s.exchangesPerSecond = 249.96;
    s.registered = 2;
    s.replay = ReplayPosition{s.timeUs, 60'000'000, playing_, 2.0};
    RobotSample answering;
    answering.address = 7;
    answering.lastReplyAgeMs = 12;
    answering.batteryPercent = 80;
    answering.linkQuality = 100;
    answering.speed = {-30, 45};
    RobotSample gone;
    gone.address = 8; // never answered
    s.robots = {answering, gone};
    return s;
  }

  ControlReply control(const std::string &command, const std::map<std::string, std::string> &arguments) override {
    std::lock_guard lock(mutex_);
    // Recorded before the command is judged, so a rejected one is listed too. With time_us=5 a
    // pause becomes "pause 5"; without the argument it is the bare name.
    commands_.push_back(command + (arguments.count("time_us") ? " " + arguments.at("time_us") : ""));
    if (command == "pause") {
      playing_ = false;
      return {200, R"({"playing":false})"};
    }
    return {400, "unknown command\n"};
  }

  std::vector<std::string> commands() {
    std::lock_guard lock(mutex_);
    return commands_;
  }

private:
  std::atomic<bool> &destroyed_;
  std::mutex mutex_;
  int64_t steps_ = 0;
  bool playing_ = true;
  std::vector<std::string> commands_;
};

class Source : public ::testing::Test {
protected:
  void SetUp() override {
    auto owned = std::make_unique<PlaybackSource>(destroyed_);
    // The raw pointer is taken before ownership moves to the view. It is good only until
    // morvikViewStop() destroys the source.
    source_ = owned.get();
    // Port 0 asks for any free port, so the client can be built only after the start, when
    // morvikViewPort() knows the number.
    ASSERT_EQ(morvik::view::startView("127.0.0.1", 0, std::move(owned)), 0);
    client_ = std::make_unique<httplib::Client>("127.0.0.1", morvikViewPort());
    client_->set_read_timeout(10, 0);
  }
  // Stopping here destroys the source while destroyed_, which its destructor writes to, is still a
  // live member of the fixture.
  void TearDown() override { morvikViewStop(); }

  json robots() {
    auto res = client_->Get("/api/robots");
    if (!res || res->status != 200) {
      // ASSERT macros need a function returning void, so the failure is recorded by hand and an
      // empty object returned.
      ADD_FAILURE() << "GET /api/robots failed";
      return json::object();
    }
    return json::parse(res->body);
  }

  std::atomic<bool> destroyed_{false};
  PlaybackSource *source_ = nullptr;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(Source, TheSnapshotIsTheSourcesWithTheViewsOwnJudgement) {
  const json snap = robots();
  EXPECT_EQ(snap["mode"], "replay");
  EXPECT_EQ(snap["arena_mm"], 1000);
  EXPECT_EQ(snap["exchanges_per_s"], 250.0);
  EXPECT_EQ(snap["registered"], 2);
  EXPECT_EQ(snap["answering"], 1) << "robot 8 never answered";
  EXPECT_EQ(snap["replay"]["duration_us"], 60'000'000);
  // Every sample moves the clock, so the two times are compared with each other and not with a
  // fixed number.
  EXPECT_EQ(snap["replay"]["time_us"], snap["time_us"]);
  EXPECT_EQ(snap["replay"]["playing"], true);
  EXPECT_EQ(snap["replay"]["speed"], 2.0);
  ASSERT_EQ(snap["robots"].size(), 2u);
  EXPECT_EQ(snap["robots"][0]["state"], "ok");
  EXPECT_EQ(snap["robots"][0]["speed"], json::array({-30, 45}));
  EXPECT_EQ(snap["robots"][0]["last_reply_age_ms"], 12);
  EXPECT_EQ(snap["robots"][1]["state"], "silent");
  EXPECT_TRUE(snap["robots"][1]["last_reply_age_ms"].is_null());
}

TEST_F(Source, TheStreamCarriesEachNewSample) {
  std::vector<int64_t> times;
  std::string buffer;
  // A chunk may end in the middle of an event, so text gathers in the buffer and is consumed only
  // up to a blank line. For "data: {...}\n\n" the JSON starts 6 characters after the match and
  // runs to the blank line, which is then erased with the event.
  client_->Get("/events", [&](const char *data, size_t length) {
    buffer.append(data, length);
    for (size_t end; (end = buffer.find("\n\n")) != std::string::npos; buffer.erase(0, end + 2)) {
      const size_t at = buffer.find("data: ");
      // An event without data is skipped: find() then gives npos, or a match in a later event, and
      // both lie beyond end.
      if (at < end) {
        times.push_back(json::parse(buffer.substr(at + 6, end - at - 6))["time_us"].get<int64_t>());
      }
    }
    // Returning false makes the client drop the request; the third time ends a stream that would
    // otherwise stay open.
    return times.size() < 3;
  });
  ASSERT_EQ(times.size(), 3u);
  EXPECT_LT(times[0], times[1]);
  EXPECT_LT(times[1], times[2]);
}

TEST_F(Source, CommandsReachTheSourceOnlyWithTheViewsHeader) {
  const httplib::Headers header{{"X-Morvik-View", "1"}};
  auto paused = client_->Post("/api/control/pause?time_us=5", header, "", "text/plain");
  ASSERT_TRUE(paused);
  EXPECT_EQ(paused->status, 200);
  EXPECT_EQ(json::parse(paused->body)["playing"], false);
  EXPECT_EQ(robots()["replay"]["playing"], false) << "the next snapshot shows the command's effect";

  auto unknown = client_->Post("/api/control/fly", header, "", "text/plain");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 400);

  // A page of another origin can post a form, but not with a header of its own.
  auto forged = client_->Post("/api/control/pause", "", "application/x-www-form-urlencoded");
  ASSERT_TRUE(forged);
  EXPECT_EQ(forged->status, 403);
  // The list shows that the refused post never got as far as the source, while the unknown command
  // did and was turned down there.
  EXPECT_EQ(source_->commands(), (std::vector<std::string>{"pause 5", "fly"}));
}

TEST(SourceLifetime, TheViewOwnsTheSourceUntilItStops) {
  std::atomic<bool> destroyed{false};
  ASSERT_EQ(morvik::view::startView("127.0.0.1", 0, std::make_unique<PlaybackSource>(destroyed)), 0);
  EXPECT_FALSE(destroyed);
  morvikViewStop();
  EXPECT_TRUE(destroyed);

  // Nothing to show is refused, and so is a second view beside a running one.
  EXPECT_EQ(morvik::view::startView("127.0.0.1", 0, nullptr), -1);
  // A flag of its own is needed here, as the first one is already true from the earlier stop.
  std::atomic<bool> second{false};
  ASSERT_EQ(morvik::view::startView("127.0.0.1", 0, std::make_unique<PlaybackSource>(destroyed)), 0);
  EXPECT_EQ(morvik::view::startView("127.0.0.1", 0, std::make_unique<PlaybackSource>(second)), -1);
  EXPECT_TRUE(second) << "a refused source is destroyed, not leaked";
  morvikViewStop();
}

} // namespace
