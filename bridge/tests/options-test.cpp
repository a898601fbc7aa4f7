// morvik-dds's command line: what it accepts, what it refuses and why.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.h"

using morvik::dds::Options;
using morvik::dds::parseOptions;

namespace {

// Feeds command lines to parseOptions and checks what lands in Options or what the error text
// says. Each case goes through parse, which puts a program name in front as argv[0] and lends the
// parser pointers into its own copy of the words, so they last only until parse returns. Accepted
// lines check values and defaults, refused ones look for a fragment of the message, and a request
// for help counts as success without any robots.
bool parse(std::vector<std::string> words, Options &options, std::string &error) {
  std::vector<const char *> argv{"morvik-dds"};
  for (const auto &w : words) {
    argv.push_back(w.c_str());
  }
  // The array has no closing null pointer, so the parser has to stop at the count.
  return parseOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

TEST(DdsOptions, Accepted) {
  Options o;
  std::string error;
  // Words that belong to no option are robot addresses, kept in the order given: 3000 stays ahead
  // of 12.
  ASSERT_TRUE(parse({"--sim", "--rate", "25", "--command-timeout", "0.25", "--domain", "7", "3000", "12"}, o, error)) << error;
  EXPECT_TRUE(o.sim);
  EXPECT_DOUBLE_EQ(o.rateHz, 25.0);
  EXPECT_DOUBLE_EQ(o.commandTimeoutS, 0.25);
  EXPECT_EQ(o.domain, 7u);
  EXPECT_EQ(o.addresses, (std::vector<int32_t>{3000, 12}));
  EXPECT_EQ(o.security, "");

  Options secured;
  ASSERT_TRUE(parse({"--security", "keys/enclaves/base-pc", "3000"}, secured, error)) << error;
  EXPECT_EQ(secured.security, "keys/enclaves/base-pc");

  Options d;
  // A count stands for consecutive addresses from 3000 up, and the options left out here show
  // their defaults.
  ASSERT_TRUE(parse({"--robots", "3"}, d, error)) << error;
  EXPECT_EQ(d.addresses, (std::vector<int32_t>{3000, 3001, 3002}));
  EXPECT_DOUBLE_EQ(d.rateHz, 10.0);
  EXPECT_DOUBLE_EQ(d.commandTimeoutS, 0.5);
  EXPECT_EQ(d.domain, 0u);

  EXPECT_EQ(d.realtime, -1);

  // The priority after --realtime is optional. A following 30 is taken as the priority, while a
  // following 3000 stays a robot address and the priority falls back to 10, as it does when the
  // option comes last.
  const struct {
    std::vector<std::string> words;
    int32_t realtime;
    std::vector<int32_t> addresses;
  } realtime[] = {{{"--realtime", "3000"}, 10, {3000}},
                  {{"--realtime", "30", "3000"}, 30, {3000}},
                  {{"--realtime=1", "3000"}, 1, {3000}},
                  {{"3000", "--realtime"}, 10, {3000}}};
  for (const auto &c : realtime) {
    Options r;
    ASSERT_TRUE(parse(c.words, r, error)) << error;
    EXPECT_EQ(r.realtime, c.realtime) << c.words.front();
    EXPECT_EQ(r.addresses, c.addresses) << c.words.front();
  }

  Options off;
  // Zero is a value of its own here and must not be replaced by the default of 0.5.
  ASSERT_TRUE(parse({"--command-timeout", "0", "5"}, off, error)) << error;
  EXPECT_DOUBLE_EQ(off.commandTimeoutS, 0.0);
}

TEST(DdsOptions, HelpAsksForTheUsageAlone) {
  // Help wins wherever it stands: an address before it is not kept, and --wander after it, refused
  // on its own below, does no harm.
  for (const std::vector<std::string> &words : {std::vector<std::string>{"--help"}, {"-h"}, {"3000", "--help"},
                                                 {"--help", "--wander"}}) {
    Options o;
    std::string error;
    EXPECT_TRUE(parse(words, o, error)) << words.front() << ": " << error;
    EXPECT_TRUE(o.help) << words.front();
    EXPECT_TRUE(o.addresses.empty()) << words.front();
  }
  EXPECT_NE(std::string(morvik::dds::kUsage).find("--help"), std::string::npos);
}

TEST(DdsOptions, Refused) {
  struct Case {
    std::vector<std::string> words;
    const char *reason; // part of the message
  };
  // A nan compares false with every bound, so a plain check for too small or too large would let
  // it through. Domain 233 is too high because the standard DDS port numbering gives 7400 + 250 *
  // 233 = 65650, above the last port, 65535.
  const Case cases[] = {
      {{}, "name the robots"},
      {{"--rate", "0", "1"}, "--rate"},
      {{"--rate", "-5", "1"}, "--rate"},
      {{"--rate", "nan", "1"}, "--rate"},
      {{"--rate", "inf", "1"}, "--rate"},
      {{"--rate", "1001", "1"}, "--rate"},
      {{"--rate"}, "--rate"},
      {{"--command-timeout", "-0.1", "1"}, "--command-timeout"},
      {{"--command-timeout", "nan", "1"}, "--command-timeout"},
      {{"--command-timeout", "3601", "1"}, "--command-timeout"},
      {{"--command-timeout", "0.5s", "1"}, "--command-timeout"},
      {{"--domain", "233", "1"}, "--domain"},
      {{"--domain", "-1", "1"}, "--domain"},
      {{"--robots", "0"}, "--robots"},
      {{"--robots", "101"}, "--robots"},
      {{"--robots", "2", "3000"}, "either"},
      {{"65536"}, "not a robot address"},
      {{"-3"}, "not a robot address"},
      {{"30x"}, "not a robot address"},
      {{"3000", "3000"}, "twice"},
      {{"--wander", "1"}, "unknown option"},
      {{"3000", "--security"}, "--security needs an enclave folder"},
      {{"--security", "", "3000"}, "--security needs an enclave folder"},
      {{"--realtime=100", "1"}, "--realtime=N needs a priority from 1 to 99"},
      {{"--realtime=", "1"}, "--realtime=N needs a priority from 1 to 99"},
  };
  for (const Case &c : cases) {
    Options o;
    std::string error;
    std::string shown;
    for (const auto &w : c.words) {
      shown += w + " ";
    }
    EXPECT_FALSE(parse(c.words, o, error)) << shown;
    EXPECT_NE(error.find(c.reason), std::string::npos) << shown << ": " << error;
  }
  std::vector<std::string> many;
  // The addresses 0 to 100 are all different and in range, so only their number, 101, can be the
  // reason.
  for (int i = 0; i < 101; ++i) {
    many.push_back(std::to_string(i));
  }
  Options o;
  std::string error;
  EXPECT_FALSE(parse(many, o, error));
  EXPECT_NE(error.find("at most 100"), std::string::npos) << error;
}

} // namespace
