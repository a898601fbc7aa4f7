// Reading the view's snapshot: every field morvik-top shows, the view's "never" and the refusals.
#include <gtest/gtest.h>

#include <string>

#include "snapshot.h"

namespace morvik::top {
namespace {

// A snapshot as the view sends it, with two robots: one answering, one that never answered.
const char *const kSnapshot = R"({"time_us":123456789,"source":"sim","arena_mm":1000,"base_station":0,
 "mode":"live","exchanges_per_s":249.6,"registered":2,"answering":1,
 "robots":[
  {"address":3000,"x":512.3,"y":488.1,"heading":-90.5,"rgb":[0,0,0],"battery_percent":78,
   "link_quality":99.5,"proximity":[1,2,3,700,5,6,7,8],"ground":[1,2,3,4],"flags_rx":0,"sleeping":false,
   "last_reply_age_ms":4,"missed_replies":0,"timed_out":false,"charging":true,"speed":[20,-20],"state":"charging"},
  {"address":3001,"x":null,"y":null,"heading":null,"rgb":[0,0,0],"battery_percent":0,
   "link_quality":0,"proximity":[0,0,0,0,0,0,0,0],"ground":[0,0,0,0],"flags_rx":0,"sleeping":false,
   "last_reply_age_ms":null,"missed_replies":1234,"timed_out":true,"charging":false,"speed":[0,0],"state":"silent"}]})";

// The two robots differ in the one thing that decides how the rest is read: the first has a reply
// age, the second has null there. Readings such as battery and proximity are taken from the first
// and dropped from the second.
TEST(Snapshot, ReadsEveryShownField) {
  Snapshot s;
  std::string error;
  ASSERT_TRUE(parseSnapshot(kSnapshot, s, error)) << error;
  EXPECT_EQ(s.timeUs, 123456789);
  EXPECT_EQ(s.source, "sim");
  EXPECT_EQ(s.mode, "live");
  EXPECT_EQ(s.baseStation, 0);
  EXPECT_DOUBLE_EQ(*s.exchangesPerS, 249.6);
  EXPECT_EQ(s.registered, 2);
  EXPECT_EQ(s.answering, 1);
  EXPECT_FALSE(s.replay.has_value());
  ASSERT_EQ(s.robots.size(), 2u);

  const RobotRow &a = s.robots[0];
  EXPECT_EQ(a.address, 3000);
  EXPECT_EQ(a.stateWord, "charging");
  EXPECT_EQ(a.state, RobotState::Charging);
  EXPECT_DOUBLE_EQ(*a.linkQuality, 99.5);
  EXPECT_EQ(a.lastReplyAgeMs, 4);
  EXPECT_EQ(a.missedReplies, 0);
  EXPECT_EQ(a.batteryPercent, 78);
  EXPECT_TRUE(a.charging);
  ASSERT_TRUE(a.speed.has_value());
  EXPECT_EQ((*a.speed)[0], 20);
  EXPECT_EQ((*a.speed)[1], -20);
  // The largest of the eight proximity values, here the fourth.
  EXPECT_EQ(a.proximityMax, 700);
  EXPECT_EQ(a.proximity.size(), 8u);
  EXPECT_FALSE(a.timedOut);
  EXPECT_DOUBLE_EQ(*a.x, 512.3);
  EXPECT_DOUBLE_EQ(*a.heading, -90.5);

  const RobotRow &b = s.robots[1];
  EXPECT_EQ(b.state, RobotState::Silent);
  // The field was sent, so the age is known to be "never". A view that leaves the field out gives
  // false here instead, and the two cases must stay apart.
  EXPECT_TRUE(b.lastReplyKnown);
  EXPECT_FALSE(b.lastReplyAgeMs.has_value()); // null: never answered
  // The missed replies and the timeout are kept although the robot never answered: unlike battery
  // and proximity, they do not come from a reply.
  EXPECT_EQ(b.missedReplies, 1234);
  EXPECT_TRUE(b.timedOut);
  EXPECT_FALSE(b.x.has_value());
  // Never answered: its zeros are no readings.
  EXPECT_FALSE(b.batteryPercent.has_value());
  EXPECT_FALSE(b.proximityMax.has_value());
  EXPECT_TRUE(b.proximity.empty());
}

TEST(Snapshot, ReadsTheReplayPosition) {
  Snapshot s;
  std::string error;
  ASSERT_TRUE(parseSnapshot(R"({"mode":"replay","replay":{"time_us":62300000,"duration_us":600000000,
      "playing":true,"speed":2},"robots":[]})",
                            s, error))
      << error;
  EXPECT_EQ(s.mode, "replay");
  ASSERT_TRUE(s.replay.has_value());
  EXPECT_EQ(s.replay->timeUs, 62300000);
  EXPECT_EQ(s.replay->durationUs, 600000000);
  EXPECT_TRUE(s.replay->playing);
  EXPECT_DOUBLE_EQ(s.replay->speed, 2.0);
}

// A view of 1.1 sends none of the new fields: they stay empty, nothing is made up.
TEST(Snapshot, AnOlderViewLeavesTheNewFieldsEmpty) {
  Snapshot s;
  std::string error;
  ASSERT_TRUE(parseSnapshot(R"({"time_us":1,"source":"odometry","base_station":1,"robots":[
      {"address":7,"battery_percent":50,"link_quality":100,"proximity":[1,2]}]})",
                            s, error))
      << error;
  // The text has no mode, and a snapshot without one counts as live.
  EXPECT_EQ(s.mode, "live");
  EXPECT_FALSE(s.exchangesPerS || s.registered || s.answering);
  const RobotRow &r = s.robots.at(0);
  EXPECT_EQ(r.stateWord, "");
  EXPECT_EQ(r.state, RobotState::Unknown);
  EXPECT_FALSE(r.lastReplyKnown);
  // An optional converts to true when it holds a value, even 0, so this checks that the fields are
  // absent and not that they are zero.
  EXPECT_FALSE(r.lastReplyAgeMs || r.missedReplies || r.speed);
  EXPECT_FALSE(r.timedOut || r.charging);
  // Two proximity values are accepted as they come; the list need not have eight.
  EXPECT_EQ(r.proximityMax, 2);
}

// One malformed or unusual field and the test for what became of it. `check` is a plain function
// pointer, so the lambdas given for it must not capture anything.
struct OddField {
  const char *name;
  const char *robot; // the fields of one robot besides its address
  bool (*check)(const RobotRow &);
};

class SnapshotOddField : public ::testing::TestWithParam<OddField> {};

// One odd field leaves that field empty and keeps the robot.
TEST_P(SnapshotOddField, LeavesTheFieldEmpty) {
  Snapshot s;
  std::string error;
  // The case's text is spliced in behind the address: "state":3 gives
  // {"robots":[{"address":5,"state":3}]}. The comma is already there, so a case must supply at
  // least one member.
  const std::string text = std::string(R"({"robots":[{"address":5,)") + GetParam().robot + "}]}";
  // Parsing has to succeed for each case: an odd field costs its own value, not the robot or the
  // snapshot.
  ASSERT_TRUE(parseSnapshot(text, s, error)) << error;
  ASSERT_EQ(s.robots.size(), 1u);
  EXPECT_TRUE(GetParam().check(s.robots[0])) << text;
}

// An age of -1 means "never", like null, and so counts as known, while an age given as text or as
// an object counts as not sent. 12.6 is rounded to 13, and numbers too large for their field leave
// it empty. One bad element empties the whole proximity list. UnknownNested makes sure that an
// address inside an unread member does not replace the robot's own. AddressTwiceLastWins ends up
// with two addresses, 5 from the template and 6 from the case.
INSTANTIATE_TEST_SUITE_P(
    Fields, SnapshotOddField,
    ::testing::Values(
        OddField{"AgeAsText", R"("last_reply_age_ms":"5")", [](const RobotRow &r) { return !r.lastReplyAgeMs && !r.lastReplyKnown; }},
        OddField{"AgeMinusOne", R"("last_reply_age_ms":-1)", [](const RobotRow &r) { return !r.lastReplyAgeMs && r.lastReplyKnown; }},
        OddField{"AgeFraction", R"("last_reply_age_ms":12.6)", [](const RobotRow &r) { return r.lastReplyAgeMs == 13; }},
        OddField{"AgeHuge", R"("last_reply_age_ms":1e300)", [](const RobotRow &r) { return !r.lastReplyAgeMs; }},
        OddField{"StateNumber", R"("state":3)", [](const RobotRow &r) { return r.stateWord.empty() && r.state == RobotState::Unknown; }},
        OddField{"StateNewWord", R"("state":"sleeping")", [](const RobotRow &r) { return r.stateWord == "sleeping" && r.state == RobotState::Unknown; }},
        OddField{"SpeedOneValue", R"("speed":[5])", [](const RobotRow &r) { return !r.speed; }},
        OddField{"SpeedText", R"("speed":["5","6"])", [](const RobotRow &r) { return !r.speed; }},
        OddField{"ProximityWithText", R"("proximity":[1,"x",3])", [](const RobotRow &r) { return !r.proximityMax && r.proximity.empty(); }},
        OddField{"ProximityEmpty", R"("proximity":[])", [](const RobotRow &r) { return !r.proximityMax; }},
        OddField{"BatteryOutOfRange", R"("battery_percent":99999999999)", [](const RobotRow &r) { return !r.batteryPercent; }},
        OddField{"LinkText", R"("link_quality":"high")", [](const RobotRow &r) { return !r.linkQuality; }},
        OddField{"TimedOutNumber", R"("timed_out":1)", [](const RobotRow &r) { return !r.timedOut; }},
        OddField{"ChargingNull", R"("charging":null)", [](const RobotRow &r) { return !r.charging; }},
        // Nested values where a field expects another shape, and members nobody reads.
        OddField{"AgeAnObject", R"("last_reply_age_ms":{"ms":5})", [](const RobotRow &r) { return !r.lastReplyAgeMs && !r.lastReplyKnown; }},
        OddField{"SpeedNested", R"("speed":[[1],2])", [](const RobotRow &r) { return !r.speed; }},
        OddField{"SpeedAnObject", R"("speed":{"left":1,"right":2})", [](const RobotRow &r) { return !r.speed; }},
        OddField{"ProximityNested", R"("proximity":[1,{"a":[2]},3])", [](const RobotRow &r) { return r.proximity.empty(); }},
        OddField{"BatteryAList", R"("battery_percent":[50])", [](const RobotRow &r) { return !r.batteryPercent; }},
        OddField{"UnknownNested", R"("extra":{"address":7,"robots":[{"address":8}]},"battery_percent":40)",
                 [](const RobotRow &r) { return r.address == 5 && r.batteryPercent == 40; }},
        OddField{"AddressTwiceLastWins", R"("address":6)", [](const RobotRow &r) { return r.address == 6; }}),
    [](const ::testing::TestParamInfo<OddField> &info) { return std::string(info.param.name); });

// A text that must be refused as a whole, with the exact message expected for it.
struct Refused {
  const char *name;
  const char *text;
  const char *reason;
};

class SnapshotRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(SnapshotRefused, SaysWhy) {
  Snapshot s;
  // Set beforehand so that a parser which clears or partly fills the snapshot before it finds the
  // fault is caught.
  s.source = "kept";
  std::string error;
  EXPECT_FALSE(parseSnapshot(GetParam().text, s, error));
  EXPECT_EQ(error, GetParam().reason);
  EXPECT_EQ(s.source, "kept"); // a refused text changes nothing
}

// The message names the first thing that stops the reading: the JSON itself, then the outer
// object, then the list, then a single robot. Robots are numbered from 0, so the second one
// without an address is "robot 1". A missing list and one of the wrong type give the same message.
// The byte FF cannot occur in UTF-8, so that text is refused as JSON although its brackets are
// complete.
INSTANTIATE_TEST_SUITE_P(
    Texts, SnapshotRefused,
    ::testing::Values(Refused{"Empty", "", "not JSON"},
                      Refused{"Html", "<html></html>", "not JSON"},
                      Refused{"Truncated", R"({"robots":[{"address":1})", "not JSON"},
                      Refused{"Array", "[1,2]", "not a JSON object"},
                      Refused{"NoRobots", R"({"time_us":1})", "no \"robots\" list"},
                      Refused{"RobotsObject", R"({"robots":{}})", "no \"robots\" list"},
                      Refused{"RobotNotObject", R"({"robots":[3000]})", "robot 0 is not an object"},
                      Refused{"NoAddress", R"({"robots":[{"address":1},{"state":"ok"}]})", "robot 1 has no address"},
                      Refused{"AddressText", R"({"robots":[{"address":"3000"}]})", "robot 0 has no address"},
                      Refused{"InvalidUtf8", "{\"robots\":[],\"source\":\"\xff\"}", "not JSON"}),
    [](const ::testing::TestParamInfo<Refused> &info) { return std::string(info.param.name); });

// Members of the snapshot itself: the last of a repeated one counts, a nested one nobody reads is
// passed over, a replay of the wrong shape is no replay.
TEST(SnapshotMembers, RepeatedNestedAndWrongShapes) {
  Snapshot s;
  std::string error;
  // The first list holds a 7, which would be refused as "robot 0 is not an object" if it counted.
  // The parse succeeds because the later list replaces it, and the list inside "meta" does not
  // belong to the snapshot.
  ASSERT_TRUE(parseSnapshot(R"({"robots":[7],"meta":{"robots":[1],"a":[[{}]]},"replay":[1],"source":"sim",)"
                            R"("robots":[{"address":1},{"address":2,"speed":[3,4]}],"mode":{"x":1}})",
                            s, error))
      << error;
  ASSERT_EQ(s.robots.size(), 2u);
  EXPECT_EQ(s.robots[1].address, 2);
  EXPECT_EQ(s.robots[1].speed, (std::array<int32_t, 2>{3, 4}));
  EXPECT_FALSE(s.replay);
  EXPECT_EQ(s.source, "sim");
  EXPECT_EQ(s.mode, "live") << "a mode of the wrong shape is the default";
  // The same rule the other way round: a good list followed by an object of the same name is
  // refused, since the last one decides.
  EXPECT_FALSE(parseSnapshot(R"({"robots":[{"address":1}],"robots":{}})", s, error));
  EXPECT_EQ(error, "no \"robots\" list");
}

TEST(RobotStateWords, RoundTripInSeverityOrder) {
  // Starts below 0 so that the first state's rank is compared as well, which requires it to be 0
  // or more.
  int rank = -1;
  for (RobotState state : kKnownStates) {
    EXPECT_EQ(stateFromWord(stateWord(state)), state);
    // Strictly greater, so no two states may share a rank; a tie would leave their order in a sort
    // by state undecided.
    EXPECT_GT(severityRank(state), rank);
    rank = severityRank(state);
  }
  // `rank` now holds the last known state's rank, so Unknown must come after all the known ones. A
  // new state therefore has to be added to the list in its place by severity, and with a word that
  // reads back to it.
  EXPECT_GT(severityRank(RobotState::Unknown), rank);
  EXPECT_EQ(stateFromWord("OK"), RobotState::Unknown); // the view's words are lower case
  EXPECT_EQ(stateFromWord(""), RobotState::Unknown);
}

} // namespace
} // namespace morvik::top
