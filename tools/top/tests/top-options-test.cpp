// morvik-top's command line: the two ways in, and the mistakes it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "top-options.h"

namespace morvik::top {
namespace {

// Puts a program name in front, since parseTopOptions takes an argv whose first entry is the
// program and not an argument. The name has to go in before the pointers are gathered: inserting
// moves the strings, and c_str() pointers taken earlier would dangle. `args` is a copy that lives
// until the call returns, so the pointers hold for the whole parse.
bool parse(std::vector<std::string> args, TopOptions &options, std::string &error) {
  args.insert(args.begin(), "morvik-top");
  std::vector<const char *> argv;
  for (const std::string &a : args) {
    argv.push_back(a.c_str());
  }
  return parseTopOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

// A URL alone selects watching and leaves the robot addresses empty. The second line shows that
// options may stand before the URL, and that --domain and --security are accepted once there is
// one.
TEST(TopOptions, AttachToAView) {
  TopOptions o;
  std::string error;
  ASSERT_TRUE(parse({"http://10.0.0.5:8080/"}, o, error)) << error;
  EXPECT_TRUE(o.attach);
  EXPECT_EQ(o.url.host, "10.0.0.5");
  EXPECT_EQ(o.url.port, 8080);
  EXPECT_TRUE(o.addresses.empty());

  // A fresh TopOptions, because the parser sets fields of the object it is given and does not
  // reset them all first.
  TopOptions dds;
  ASSERT_TRUE(parse({"--domain", "4", "--security", "keys/enclaves/desk", "http://h:8080/"}, dds, error)) << error;
  EXPECT_EQ(dds.domain, 4u);
  EXPECT_EQ(dds.security, "keys/enclaves/desk");
}

// Addresses keep the order of the command line, unsorted, and 65535 is the highest accepted.
// --robots 100 becomes the consecutive addresses 3000 to 3099, so later code sees one list
// whichever way the robots were named.
TEST(TopOptions, OwnRobots) {
  TopOptions o;
  std::string error;
  ASSERT_TRUE(parse({"--sim", "--wander", "3000", "7", "65535"}, o, error)) << error;
  EXPECT_FALSE(o.attach);
  EXPECT_TRUE(o.sim && o.wander);
  EXPECT_EQ(o.addresses, (std::vector<int32_t>{3000, 7, 65535}));

  TopOptions n;
  ASSERT_TRUE(parse({"--robots", "100"}, n, error)) << error;
  ASSERT_EQ(n.addresses.size(), 100u);
  EXPECT_EQ(n.addresses.front(), 3000);
  EXPECT_EQ(n.addresses.back(), 3099);
  EXPECT_FALSE(n.sim || n.wander);
}

// A number right after --realtime is its priority only when it lies in 1 to 99. With "--realtime
// 20 3000" the priority is 20 and robot 3000 is left; with "--realtime 100 3000" the 100 is out of
// range, so it becomes a robot address and the priority falls back to 10. Without the option the
// field stays -1.
TEST(TopOptions, RealtimeTakesAPriorityRightAfterItOrItsDefault) {
  const struct {
    std::vector<std::string> args;
    int32_t realtime;
    std::vector<int32_t> addresses;
  } cases[] = {
      {{"3000"}, -1, {3000}},
      {{"--realtime", "3000"}, 10, {3000}},
      {{"3000", "--realtime"}, 10, {3000}},
      {{"--realtime", "20", "3000"}, 20, {3000}},
      {{"--realtime=99", "5"}, 99, {5}},
      {{"--realtime", "100", "3000"}, 10, {100, 3000}},
      {{"--realtime", "0", "3000"}, 10, {0, 3000}},
  };
  for (const auto &c : cases) {
    TopOptions o;
    std::string error;
    ASSERT_TRUE(parse(c.args, o, error)) << error;
    EXPECT_EQ(o.realtime, c.realtime) << c.args.front();
    EXPECT_EQ(o.addresses, c.addresses) << c.args.front();
  }
}

// Help wins over the checks on views and robots: this line names both a robot and a word that is
// no address, yet it parses, because parseTopOptions returns before it looks at either.
TEST(TopOptions, Help) {
  TopOptions o;
  std::string error;
  ASSERT_TRUE(parse({"3000", "--help", "nonsense"}, o, error));
  EXPECT_TRUE(o.help);
}

// One refused command line. `name` becomes the end of the test's name, so it must be unique in the
// list and made of letters, digits or underscores; `reason` is compared with the whole message,
// not a part of it.
struct Refused {
  const char *name;
  std::vector<std::string> args;
  const char *reason;
};

class TopOptionsRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(TopOptionsRefused, SaysWhy) {
  TopOptions o;
  std::string error;
  EXPECT_FALSE(parse(GetParam().args, o, error));
  EXPECT_EQ(error, GetParam().reason);
}

// The same text as in parseTopOptions, shared by the rows that mix a view with robots; a change of
// wording there must be made here too.
const char *const kMixed =
    "watching a view runs no robots: give either URL or robots (--sim, --wander, ADDRESS..., --robots)";

// Several rows also fix which check answers first. "--realtime h:1" takes no number, so the
// priority is the default 10 and h:1 is the view: the answer is the one about --realtime, not
// kMixed. "--sim" alone names no robot, so it ends with the same message as an empty line.
INSTANTIATE_TEST_SUITE_P(
    Lines, TopOptionsRefused,
    ::testing::Values(
        Refused{"Nothing", {}, "name a view to watch (URL) or the robots to run (ADDRESS... or --robots N)"},
        Refused{"OnlySim", {"--sim"}, "name a view to watch (URL) or the robots to run (ADDRESS... or --robots N)"},
        Refused{"AddressTooHigh", {"70000"}, "not a robot address: 70000 (addresses are 0 to 65535)"},
        Refused{"AddressNegative", {"-5"}, "not a robot address: -5 (addresses are 0 to 65535)"},
        Refused{"AddressTwice", {"3000", "3000"}, "robot 3000 is named twice"},
        Refused{"RobotsZero", {"--robots", "0"}, "--robots needs a count from 1 to 100"},
        Refused{"RobotsTooMany", {"--robots", "101"}, "--robots needs a count from 1 to 100"},
        Refused{"RobotsMissing", {"--robots"}, "--robots needs a count from 1 to 100"},
        Refused{"RobotsAndAddresses", {"--robots", "3", "5"}, "give either robot addresses or --robots N, not both"},
        Refused{"UnknownOption", {"--port", "80"}, "unknown option --port"},
        Refused{"TwoViews", {"h:1", "h:2"}, "give one view to watch, not h:1 and h:2"},
        Refused{"ViewAndRobots", {"h:1", "3000"}, kMixed},
        Refused{"ViewAndSim", {"--sim", "h:1"}, kMixed},
        Refused{"ViewAndWander", {"h:1", "--wander"}, kMixed},
        Refused{"RealtimeAttachedOutOfRange", {"--realtime=0", "3000"}, "--realtime=N needs a priority from 1 to 99"},
        Refused{"RealtimeAttachedNotANumber", {"--realtime=x", "3000"}, "--realtime=N needs a priority from 1 to 99"},
        Refused{"RealtimeWhileWatching", {"--realtime", "h:1"},
                "--realtime is for running robots; a view's own program takes it"},
        Refused{"BadView", {"https://h:1/"}, "https is not served by the view; give its http:// address"},
        Refused{"DomainWithoutView", {"--domain", "3", "3000"}, "--domain and --security go with a URL of a view of DDS bridges"},
        Refused{"SecurityWithoutView", {"--security", "k", "--robots", "2"}, "--domain and --security go with a URL of a view of DDS bridges"},
        Refused{"DomainOutOfRange", {"--domain", "233", "h:1"}, "--domain needs a DDS domain from 0 to 232"},
        Refused{"SecurityMissing", {"h:1", "--security"}, "--security needs an enclave folder"}),
    [](const ::testing::TestParamInfo<Refused> &info) { return std::string(info.param.name); });

// The limit from both sides: addresses 0 to 99 make exactly 100 robots and pass. Adding 100, which
// is not in the list yet, makes 101, so the refusal comes from the count and not from an address
// named twice.
TEST(TopOptions, AHundredAddressesButNotMore) {
  std::vector<std::string> args;
  for (int a = 0; a < 100; ++a) {
    args.push_back(std::to_string(a));
  }
  TopOptions o;
  std::string error;
  EXPECT_TRUE(parse(args, o, error)) << error;
  args.push_back("100");
  TopOptions more;
  EXPECT_FALSE(parse(args, more, error));
  EXPECT_EQ(error, "at most 100 robots per base station");
}

} // namespace
} // namespace morvik::top
