// The snapshot of /api/robots: its shape, and that every value is what the getters and the
// simulator say.
#include <morvik-link.h>
#include <morvik-sim.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "view-fixture.h"

using namespace morvik::view::testing;
using nlohmann::json;

namespace {

// Returning a set makes the comparison independent of key order, and lets it fail on an extra key
// as well as on a missing one.
std::set<std::string> keysOf(const json &object) {
  std::set<std::string> keys;
  for (const auto &[key, value] : object.items()) {
    keys.insert(key);
  }
  return keys;
}

// The result points into `snap`, so it is valid only while that snapshot lives and is unchanged;
// nullptr means the address is not listed. Callers keep the snapshot in a local variable for this
// reason.
const json *robotIn(const json &snap, int32_t address) {
  for (const json &robot : snap["robots"]) {
    if (robot["address"] == address) {
      return &robot;
    }
  }
  return nullptr;
}

class Snapshot : public ViewTest {};

} // namespace

// The key sets are compared for equality, so adding a field to the snapshot or to a robot fails
// here until the lists below are extended too.
TEST_F(Snapshot, HasExactlyTheDocumentedFieldsForEveryRegisteredRobot) {
  const json snap = snapshot();
  EXPECT_EQ(keysOf(snap), (std::set<std::string>{"time_us", "mode", "source", "pose_source", "arena_mm",
                                                 "base_station", "exchanges_per_s", "registered", "answering",
                                                 "robots"}));
  EXPECT_EQ(snap["mode"], "live");
  EXPECT_EQ(snap["registered"], addresses_.size());
  EXPECT_EQ(snap["base_station"], 0) << "open and exchanging";
  EXPECT_EQ(snap["source"], "sim");
  EXPECT_EQ(snap["pose_source"], "sim");
  EXPECT_EQ(snap["arena_mm"], 1000);
  EXPECT_TRUE(snap["time_us"].is_number_integer());
  // This has to stop the test on a mismatch: the loop indexes the robots by the registered
  // addresses, and reading past the end of a const JSON array is undefined.
  ASSERT_EQ(snap["robots"].size(), addresses_.size());
  for (size_t i = 0; i < addresses_.size(); ++i) {
    const json &robot = snap["robots"][i];
    EXPECT_EQ(robot["address"], addresses_[i]) << "robots come in registration order";
    EXPECT_EQ(keysOf(robot),
              (std::set<std::string>{"address", "state", "x", "y", "heading", "rgb", "battery_percent", "charging",
                                     "link_quality", "last_reply_age_ms", "missed_replies", "timed_out", "speed",
                                     "proximity", "ground", "flags_rx", "sleeping", "pose_age_ms"}));
    EXPECT_TRUE(robot["pose_age_ms"].is_null()) << "only camera poses have an age";
    // Left wheel first, then right, as the speed checks further down show.
    EXPECT_EQ(robot["speed"].size(), 2u);
    EXPECT_TRUE(robot["timed_out"].is_boolean());
    EXPECT_TRUE(robot["charging"].is_boolean());
    EXPECT_EQ(robot["rgb"].size(), 3u);
    EXPECT_EQ(robot["proximity"].size(), 8u);
    EXPECT_EQ(robot["ground"].size(), 4u);
    EXPECT_TRUE(robot["sleeping"].is_boolean());
    EXPECT_TRUE(robot["link_quality"].is_number());
  }
}

// The wait compares x exactly, so the placed number must reach the snapshot unrounded. The values
// are checked again after it because snapshotWhen also returns a snapshot when its condition never
// came true.
TEST_F(Snapshot, PositionsAreTheSimulatorsTruePoses) {
  morvikSimPlaceRobot(3004, 123.4, 876.5, 45.0);
  const json snap = snapshotWhen([](const json &s) {
    const json *r = robotIn(s, 3004);
    return r && (*r)["x"] == 123.4;
  });
  const json *robot = robotIn(snap, 3004);
  ASSERT_NE(robot, nullptr);
  EXPECT_DOUBLE_EQ((*robot)["x"].get<double>(), 123.4);
  EXPECT_DOUBLE_EQ((*robot)["y"].get<double>(), 876.5);
  EXPECT_DOUBLE_EQ((*robot)["heading"].get<double>(), 45.0);
}

// The test has two halves: the colour is awaited while exchanges run, then the transfer is stopped
// so that the sensor values hold still and can be compared exactly with the getters.
TEST_F(Snapshot, ValuesAreTheGettersValues) {
  setRed(3002, 40);
  setGreen(3002, 5);
  setBlue(3002, 100);
  morvikSimSetBatteryCharge(3002, 0.5);
  // The robots report once per exchange of their group; wait until the snapshot shows the colour.
  const json snap = snapshotWhen([](const json &s) {
    // The three colours are set by separate calls, so a snapshot in between may show only some of
    // them; the wait is for all three together.
    const json *r = robotIn(s, 3002);
    return r && (*r)["rgb"] == json::array({40, 5, 100});
  });
  const json *robot = robotIn(snap, 3002);
  ASSERT_NE(robot, nullptr);
  EXPECT_EQ((*robot)["rgb"], json::array({40, 5, 100}));
  EXPECT_EQ(robotIn(snap, 3003)->at("rgb"), json::array({0, 0, 0})) << "another robot's colour leaked";

  // Sensor values move with the simulator's noise: compare with a getter read right after.
  stopTransferData();
  // The condition is never true, so this polls for the whole 0.3 limit and takes the last
  // snapshot, giving the view time to pick up the values as they stood when the transfer stopped.
  const json still = snapshotWhen([&](const json &) { return false; }, 0.3);
  int32_t prox[8], ground[4];
  getAllProximity(3002, prox);
  getAllGround(3002, ground);
  getBatteryAdc(3002);
  const json *r = robotIn(still, 3002);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ((*r)["proximity"], json(std::vector<int32_t>(prox, prox + 8)));
  EXPECT_EQ((*r)["ground"], json(std::vector<int32_t>(ground, ground + 4)));
  EXPECT_EQ((*r)["battery_percent"], getBatteryPercent(3002));
  // The half charge set above only has to read as something from 31 to 69 percent; the exact
  // figure is compared with the getter in the line before.
  EXPECT_GT((*r)["battery_percent"].get<int>(), 30);
  EXPECT_LT((*r)["battery_percent"].get<int>(), 70);
  EXPECT_EQ((*r)["flags_rx"], getFlagRX(3002));
  EXPECT_DOUBLE_EQ((*r)["link_quality"].get<double>(), getRFQuality(3002));
  // A negative age from the getter corresponds to null in the snapshot. Only that is compared,
  // because the age itself goes on growing between the two reads.
  EXPECT_EQ((*r)["last_reply_age_ms"].is_null(), getLastReplyAgeMs(3002) < 0);
  EXPECT_EQ((*r)["missed_replies"], getMissedReplies(3002));
  resumeTransferData();
}

TEST_F(Snapshot, SleepingAsTheSimulatorSeesIt) {
  enableSleep(3001);
  const json snap = snapshotWhen([](const json &s) {
    const json *r = robotIn(s, 3001);
    return r && (*r)["sleeping"] == true;
  });
  EXPECT_EQ(robotIn(snap, 3001)->at("sleeping"), true);
  // A robot never put to sleep serves as the control: the flag must belong to one robot, not to
  // the whole list.
  EXPECT_EQ(robotIn(snap, 3000)->at("sleeping"), false);
}

TEST_F(Snapshot, ARegistrationChangeShowsInTheNextSnapshots) {
  // The addresses are deliberately out of numeric order, so the checks below tell registration
  // order from sorted order.
  const std::vector<int32_t> next = {4000, 3005, 70000};
  setRobotAddresses(next.data(), 3);
  const json snap = snapshotWhen([](const json &s) { return s["robots"].size() == 3; });
  ASSERT_EQ(snap["robots"].size(), 3u);
  EXPECT_EQ(snap["robots"][0]["address"], 4000);
  EXPECT_EQ(snap["robots"][1]["address"], 3005);
  // 70000 travels as 4464: the simulator's robot of that radio address gives its pose.
  EXPECT_EQ(snap["robots"][2]["address"], 70000);
  MorvikSimRobot sim{};
  // The mask keeps the low 16 bits: 70000 - 65536 = 4464. The snapshot still lists the robot under
  // its full address, so only the lookup in the simulator needs the short one.
  ASSERT_EQ(morvikSimGetRobot(70000 & 0xFFFF, &sim), 0);
  EXPECT_NEAR(snap["robots"][2]["x"].get<double>(), sim.x, 0.05);
}

// The fixture registers consecutive addresses from 3000, so 3007 is at index 7; the tests below
// use indices in the same way.
TEST_F(Snapshot, ARobotDrivenForwardMovesInTheSnapshot) {
  morvikSimPlaceRobot(3007, 300, 500, 0); // heading +x, free way ahead
  // The simulator may nudge a placed robot clear of its neighbours: near the spot is enough.
  const double before = snapshotWhen([](const json &s) {
    return std::abs(s["robots"][7]["x"].get<double>() - 300) < 20 && s["robots"][7]["y"] == 500.0;
  })["robots"][7]["x"];
  // The measured start is the baseline for the rest of the test, so a placement that never showed
  // up must end it here. With a start of 300 the robot has to pass 330.
  ASSERT_LT(std::abs(before - 300), 20);
  setLeftSpeed(3007, 40);
  setRightSpeed(3007, 40);
  const json moved =
      snapshotWhen([&](const json &s) { return s["robots"][7]["x"].get<double>() > before + 30; });
  // The robot is halted before the checks; `moved` is already a copy, so stopping does not affect
  // what they see.
  setLeftSpeed(3007, 0);
  setRightSpeed(3007, 0);
  EXPECT_GT(moved["robots"][7]["x"].get<double>(), before + 30);
  EXPECT_NEAR(moved["robots"][7]["y"].get<double>(), 500, 10) << "driving straight ahead along +x";
}

TEST_F(Snapshot, EachSnapshotIsNewerThanTheLast) {
  const json first = snapshot();
  // The wait accepts any different time, not just a later one, so a time that ran backwards would
  // end the wait and fail the check below.
  const json later = snapshotWhen([&](const json &s) { return s["time_us"] != first["time_us"]; });
  EXPECT_GT(later["time_us"].get<int64_t>(), first["time_us"].get<int64_t>());
}

TEST_F(Snapshot, ARobotThatNeverAnswersReadsZeroLinkQuality) {
  morvikSimSetRobotAbsent(3001, 1);
  // The link statistics close every 5 seconds; the first full window without answers shows it.
  // A window's exchanges split over the three groups to within one: "none answered" reads under 1 %.
  // The getter counts the robot's own exchanges too: from its first window without answers on it reads 0.
  const json snap = snapshotWhen(
      [](const json &s) { return s["robots"][1]["link_quality"] < 1.0 && getRFQuality(3001) == 0.0; }, 30);
  EXPECT_LT(snap["robots"][1]["link_quality"].get<double>(), 1.0);
  EXPECT_EQ(getRFQuality(3001), 0.0);
  for (int i : {0, 2, 4, 11}) {
    EXPECT_EQ(snap["robots"][i]["link_quality"], 100.0) << "robot " << i << " answers every time";
  }
}

TEST_F(Snapshot, AnUnpluggedBaseStationShowsAsLost) {
  morvikSimUnplug();
  // 2 stands for a base station that was lost, as opposed to 0 for one that is open and
  // exchanging. Unplugging leaves the registration alone, so the list keeps its length.
  const json snap = snapshotWhen([](const json &s) { return s["base_station"] == 2; });
  EXPECT_EQ(snap["base_station"], 2);
  EXPECT_EQ(snap["robots"].size(), addresses_.size()) << "the robots stay listed";
}

// Two faults are put on two different robots on purpose: a silent robot is reported as silent even
// if it also timed out, so on a single robot one state would hide the other.
TEST_F(Snapshot, HealthFieldsAreTheGettersValuesAndTheStateFollowsThem) {
  morvikSimSetRobotAbsent(3003, 1);
  setCommandTimeout(300);
  setLeftSpeed(3005, 25); // the only robot given a speed: the timeout stops it
  setRightSpeed(3005, -12);
  // The two states arise at different times, the silent one only after a full second without data,
  // so the wait is for a snapshot that shows both.
  const json stopped = snapshotWhen([](const json &s) {
    return s["robots"][5]["timed_out"] == true && s["robots"][3]["state"] == "silent";
  });
  EXPECT_EQ(stopped["robots"][5]["state"], "timeout");
  EXPECT_EQ(stopped["robots"][5]["speed"], json::array({0, 0})) << "the timeout cleared the speeds";
  EXPECT_EQ(stopped["robots"][3]["state"], "silent");
  EXPECT_GT(stopped["robots"][3]["missed_replies"].get<int>(), 0);
  EXPECT_EQ(stopped["registered"], 12);
  // Only the silent robot is missing from the 12; the one stopped by the timeout still replies and
  // is counted.
  EXPECT_EQ(stopped["answering"], 11);
  for (int i : {0, 1, 2, 4, 11}) {
    const json &r = stopped["robots"][i];
    EXPECT_EQ(r["state"], "ok") << "robot " << i;
    EXPECT_FALSE(r["timed_out"].get<bool>()) << "never given a speed: not touched by the timeout";
    // 1000 ms is the age at which a robot is judged silent, so this agrees with the "ok" state
    // above.
    EXPECT_LT(r["last_reply_age_ms"].get<int64_t>(), 1000);
    EXPECT_EQ(r["speed"], json::array({0, 0}));
  }

  // A new speed resumes the robot, and the snapshot shows the command as given.
  setCommandTimeout(0);
  // The speeds are given only after the timeout was set to 0; under the earlier 300 they could be
  // cleared again before the wait sees them.
  setLeftSpeed(3005, 25);
  setRightSpeed(3005, -12);
  const json driving = snapshotWhen([](const json &s) { return s["robots"][5]["timed_out"] == false; });
  EXPECT_EQ(driving["robots"][5]["speed"], json::array({25, -12}));
  EXPECT_EQ(driving["robots"][5]["state"], "ok");
  setLeftSpeed(3005, 0);
  setRightSpeed(3005, 0);

  // Exchanges per second: what the exchange count says over the snapshots' one-second window.
  const uint64_t before = getExchangeCount();
  // At one exchange per 4 ms, about 250 a second, 500 more exchanges take around two seconds. That
  // is twice the one-second window, so the rate is computed entirely from exchanges after `before`
  // was read.
  const json later = snapshotWhen([&](const json &s) { return getExchangeCount() > before + 500 && s["exchanges_per_s"] > 0; });
  EXPECT_GT(later["exchanges_per_s"].get<double>(), 0);
  // The bound is four times the nominal 250 a second, which leaves room for bursts but still
  // catches a total reported in place of a rate once it reaches 1000.
  EXPECT_LT(later["exchanges_per_s"].get<double>(), 1000) << "one exchange per 4 ms at most, a few more at a stretch";
}
