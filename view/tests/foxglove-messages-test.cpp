// The Foxglove messages of a robot, against the MCAP export's schemas, and how often the view
// samples: once per exchange of a packet group, within bounds.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "foxglove-channels.h"
#include "foxglove/channels.h"
#include "foxglove/robot-messages.h"
#include "sampling-period.h"

using namespace morvik::view;
using nlohmann::json;

namespace {

struct PeriodCase {
  const char *what;
  int32_t registered;
  double exchangesPerSecond;
  int64_t periodUs;
};

const PeriodCase kPeriods[] = {
    {"12 robots, 3 groups at 250 exchanges a second", 12, 250, 12'000},
    {"4 robots, one group: capped at a hundred a second", 4, 250, 10'000},
    {"100 robots, 25 groups: at least twenty a second", 100, 250, 50'000},
    {"13 robots make 4 groups", 13, 200, 20'000},
    {"no exchanges yet", 12, 0, 50'000},
    {"nobody registered", 0, 250, 50'000},
    {"a rate that is no number", 12, std::numeric_limits<double>::quiet_NaN(), 50'000},
};

// A robot as the view's snapshot has it.
json snapshotRobot() {
  return json::parse(R"({"address": 3001, "state": "ok", "x": 120.46, "y": -30.5, "heading": 89.6,
    "rgb": [1, 2, 3], "battery_percent": 80, "charging": false, "link_quality": 97.5,
    "last_reply_age_ms": 12, "missed_replies": 0, "timed_out": false, "speed": [-5, 7],
    "proximity": [1, 2, 3, 4, 5, 6, 7, 8], "ground": [9, 10, 11, 12], "flags_rx": 3, "sleeping": false})");
}

} // namespace

TEST(SamplingPeriod, OneSnapshotPerGroupExchangeWithinBounds) {
  for (const PeriodCase &c : kPeriods) {
    EXPECT_EQ(samplingPeriod(c.registered, c.exchangesPerSecond).count(), c.periodUs) << c.what;
  }
}

TEST(FoxgloveRobotMessages, StateHasTheExportsFieldsAndSchemaAndTheJudgementBesides) {
  const json exportSchema = json::parse(morvik::recording::robotStateSchema());
  const json live = json::parse(foxglove::liveStateSchema());
  EXPECT_EQ(live["title"], exportSchema["title"]);
  for (const auto &[name, property] : exportSchema["properties"].items()) {
    EXPECT_EQ(live["properties"][name], property) << name << " differs from the export's";
  }
  const json odometry = foxglove::stateMessage(snapshotRobot(), true);
  EXPECT_EQ(odometry["proximity_7"], 8);
  EXPECT_EQ(odometry["ground_0"], 9);
  EXPECT_EQ(odometry["flag_rx"], 3);
  // The export's odometry is whole millimetres and degrees, as the getters give them.
  EXPECT_EQ(odometry["odom_xpos_mm"], 120);
  EXPECT_EQ(odometry["odom_ypos_mm"], -31); // -30.5 rounds away from zero
  EXPECT_EQ(odometry["odom_theta_deg"], 90);
  EXPECT_EQ(odometry["state"], "ok");
  for (const auto &[name, value] : odometry.items()) {
    EXPECT_TRUE(live["properties"].contains(name)) << name << " is in no property of the schema";
  }
  // Positions that are not odometry (the simulator's truth, a camera) are no odometry fields.
  const json truth = foxglove::stateMessage(snapshotRobot(), false);
  EXPECT_FALSE(truth.contains("odom_xpos_mm"));
  EXPECT_EQ(truth["link_quality"], 97.5);
}

TEST(FoxgloveRobotMessages, CommandCarriesWhatItsSchemaRequires) {
  const json schema = json::parse(foxglove::liveCommandSchema());
  const json command = foxglove::commandMessage(snapshotRobot());
  EXPECT_EQ(command, json::parse(R"({"left_speed": -5, "right_speed": 7, "red": 1, "green": 2, "blue": 3})"));
  for (const json &name : schema["required"]) {
    EXPECT_TRUE(command.contains(name.get<std::string>())) << name;
    EXPECT_TRUE(schema["properties"].contains(name.get<std::string>())) << name;
  }
  // A robot whose snapshot lacks the arrays gets nulls, not a crash or made-up zeros.
  const json bare = foxglove::commandMessage(json{{"address", 3000}});
  EXPECT_TRUE(bare["left_speed"].is_null());
}

// The poses go on the channel of their origin: pose_source wins over source (a camera tracking
// robots on the simulator is the camera's), and a snapshot without pose_source keeps source's.
TEST(FoxgloveChannels, PosesGoWhereTheirSourceSays) {
  struct Case {
    const char *source;
    const char *poseSource; // nullptr: the field is absent
    const char *topic;
  };
  const Case cases[] = {
      {"odometry", "odometry", "/robots/poses"},
      {"sim", "sim", "/robots/poses/true"},
      {"sim", "camera", "/robots/poses/camera"},
      {"camera", "camera", "/robots/poses/camera"},
      {"sim", nullptr, "/robots/poses/true"},
      {"odometry", nullptr, "/robots/poses"},
  };
  for (const Case &c : cases) {
    json snapshot = {{"source", c.source}, {"robots", json::array({snapshotRobot()})}};
    if (c.poseSource != nullptr) {
      snapshot["pose_source"] = c.poseSource;
    }
    foxglove::ChannelTable table;
    const auto frame = table.frame(snapshot.dump(), 1);
    ASSERT_NE(frame, nullptr);
    std::vector<std::string> posesTopics;
    for (const foxglove::Channel &channel : frame->added) {
      if (channel.topic.rfind("/robots/poses", 0) == 0) {
        posesTopics.push_back(channel.topic);
      }
    }
    EXPECT_EQ(posesTopics, std::vector<std::string>{c.topic})
        << "source " << c.source << ", pose_source " << (c.poseSource ? c.poseSource : "(none)");
  }
}
