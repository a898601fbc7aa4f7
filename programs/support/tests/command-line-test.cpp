// The command line the programs share: what it takes, what it refuses and in which words, and
// the program's own options beside the common ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command-line.h"

namespace morvik::program {
namespace {

// What one run of parse() left behind. After a refusal `options` may be partly filled, since words
// ahead of the refused one have already been stored.
struct Parsed {
  bool ok = false;
  CommonOptions options;
  std::string error;
  std::string rate = "unset"; // the value the program's own --rate saw
  bool flag = false;          // the program's own --flag
};

// Runs the parser and then settleRobots(), so `ok` and `error` cover refusals from either. The
// option callbacks write into the local `parsed` by reference, which holds because they run only
// inside this call.
Parsed parse(std::vector<std::string> words, bool serves = false, bool takesWords = false) {
  Parsed parsed;
  CommandLineForm form;
  form.serves = serves;
  form.takesWords = takesWords;
  // The position in this list gives the getopt code: --rate is 256, --flag 257. The --flag
  // callback returns the value it assigns, true, so recording the flag also accepts it.
  form.options = {{"rate", true,
                   [&](const char *value, std::string &error) {
                     if (value == nullptr) {
                       error = "--rate needs a rate";
                       return false;
                     }
                     parsed.rate = value;
                     return true;
                   }},
                  {"flag", false, [&](const char *, std::string &) { return parsed.flag = true; }}};
  // The pointers refer to the strings in `words`, which must stay unchanged until the parse is
  // over. The first entry stands for the program's name, which the parser skips.
  std::vector<const char *> argv{"program"};
  for (const std::string &word : words) {
    argv.push_back(word.c_str());
  }
  parsed.ok =
      parseCommandLine(static_cast<int>(argv.size()), argv.data(), form, parsed.options, parsed.error);
  if (parsed.ok) {
    parsed.ok = settleRobots(parsed.options, parsed.error);
  }
  return parsed;
}

TEST(CommandLine, TakesTheCommonOptionsInAnyOrder) {
  // Port 0 and address 65535 lie on the edges of their ranges, and both must pass.
  const Parsed p =
      parse({"7", "--sim", "--rate", "25", "3000", "--flag", "--bind", "::", "--port=0", "65535"}, true);
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_TRUE(p.options.sim);
  EXPECT_FALSE(p.options.help);
  EXPECT_EQ(p.options.addresses, (std::vector<int32_t>{7, 3000, 65535}));
  EXPECT_EQ(p.options.bind, "::");
  EXPECT_EQ(p.options.port, 0);
  EXPECT_EQ(p.rate, "25");
  EXPECT_TRUE(p.flag);

  // Robot n gets address 3000 + n with n from 0, so 100 robots end at 3099, not 3100.
  const Parsed robots = parse({"--robots", "100"});
  ASSERT_TRUE(robots.ok) << robots.error;
  ASSERT_EQ(robots.options.addresses.size(), 100u);
  EXPECT_EQ(robots.options.addresses.front(), 3000);
  EXPECT_EQ(robots.options.addresses.back(), 3099);
  EXPECT_EQ(robots.options.bind, "127.0.0.1");
  EXPECT_EQ(robots.options.port, 8080);
}

TEST(CommandLine, HelpEndsTheLineWhereverItStands) {
  // The first list spells out its type so that the loop can deduce one for the bare braces after
  // it. --nonsense and 70000 would be refused if read, but the parser returns as soon as it meets
  // the help option.
  for (const std::vector<std::string> &words :
       {std::vector<std::string>{"--help"}, {"-h"}, {"3000", "--help", "--nonsense"}, {"-h", "70000"}}) {
    const Parsed p = parse(words);
    EXPECT_TRUE(p.ok) << words.front() << ": " << p.error;
    EXPECT_TRUE(p.options.help) << words.front();
  }
  // Refused before it is reached.
  EXPECT_FALSE(parse({"--nonsense", "--help"}).ok);
}

TEST(CommandLine, WordsThatAreNotNumbersGoToTheProgramThatTakesThem) {
  // A lone dash has no digit after it and is no option to getopt, so it arrives as an ordinary
  // word.
  const Parsed url = parse({"http://h:1/", "-"}, false, true);
  ASSERT_TRUE(url.ok) << url.error;
  EXPECT_EQ(url.options.words, (std::vector<std::string>{"http://h:1/", "-"}));
  EXPECT_TRUE(url.options.addresses.empty());

  // After "--" nothing is an option: the words are addresses or refused as such.
  const Parsed rest = parse({"12", "--", "--flag", "3000"}, false, true);
  ASSERT_TRUE(rest.ok) << rest.error;
  EXPECT_FALSE(rest.flag);
  EXPECT_EQ(rest.options.addresses, (std::vector<int32_t>{12, 3000}));
  EXPECT_EQ(rest.options.words, (std::vector<std::string>{"--flag"}));
  const Parsed refused = parse({"--", "--sim"});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "not a robot address: --sim");
}

TEST(CommandLine, RefusesInTheProgramsWords) {
  // Each message is compared whole. A number out of range gets the hint about 0 to 65535, even one
  // too long for a long long, while 30x0 and -5x are no numbers and get the short form. In "--port
  // -1" getopt takes -1 as the option's value, so the port check refuses it, not the address
  // check.
  const struct {
    std::vector<std::string> words;
    bool serves;
    const char *error;
  } cases[] = {
      {{"70000"}, false, "not a robot address: 70000 (addresses are 0 to 65535)"},
      {{"-5"}, false, "not a robot address: -5 (addresses are 0 to 65535)"},
      {{"3000", "-12"}, false, "not a robot address: -12 (addresses are 0 to 65535)"},
      {{"99999999999999999999"},
       false,
       "not a robot address: 99999999999999999999 (addresses are 0 to 65535)"},
      {{"30x0"}, false, "not a robot address: 30x0"},
      {{"-5x"}, false, "not a robot address: -5x"},
      {{"3000", "1", "3000"}, false, "robot 3000 is named twice"},
      {{"--robots", "0"}, false, "--robots needs a count from 1 to 100"},
      {{"--robots", "101"}, false, "--robots needs a count from 1 to 100"},
      {{"--robots", "2x"}, false, "--robots needs a count from 1 to 100"},
      {{"--robots"}, false, "--robots needs a count from 1 to 100"},
      {{"--robots", "2", "3000"}, false, "give either robot addresses or --robots N, not both"},
      {{"--port", "70000"}, true, "--port needs a port number from 0 to 65535"},
      {{"--port", "-1"}, true, "--port needs a port number from 0 to 65535"},
      {{"--port"}, true, "--port needs a port number from 0 to 65535"},
      {{"--bind", ""}, true, "--bind needs an address"},
      {{"--bind"}, true, "--bind needs an address"},
      {{"--rate"}, false, "--rate needs a rate"},
      // Programs that serve nothing have no --bind or --port.
      {{"--port", "80"}, false, "unknown option --port"},
      {{"--colour", "3000"}, false, "unknown option --colour"},
      {{"--colour=red"}, false, "unknown option --colour"},
      {{"-x"}, false, "unknown option -x"},
      // Only whole names: an abbreviation would change meaning as options are added.
      {{"--rob", "3"}, false, "unknown option --rob"},
      {{"--sim=1"}, false, "unknown option --sim"},
  };
  for (const auto &c : cases) {
    // `serves` decides whether --port exists at all: the same option is a bad value in one case
    // and unknown in another.
    const Parsed p = parse(c.words, c.serves);
    EXPECT_FALSE(p.ok) << c.words.front();
    EXPECT_EQ(p.error, c.error) << c.words.front();
  }
}

TEST(CommandLine, RealtimeTakesAPriorityOnlyWhenOneFollows) {
  // With a space, the next word is the priority only if it is a whole number from 1 to 99. So 3000
  // and 0 stay addresses and the default, 10, applies. After --realtime=99 the next 99 is an
  // address, because the value was already given.
  const struct {
    std::vector<std::string> words;
    int32_t realtime;
    std::vector<int32_t> addresses;
  } cases[] = {
      {{"3000"}, -1, {3000}},
      {{"--realtime", "3000"}, 10, {3000}}, // no priority: the address stays one
      {{"--realtime", "5", "3000"}, 5, {3000}},
      {{"--realtime=99", "99"}, 99, {99}},
      {{"3000", "--realtime"}, 10, {3000}},
      {{"--realtime", "0", "7"}, 10, {0, 7}},
  };
  for (const auto &c : cases) {
    const Parsed p = parse(c.words);
    ASSERT_TRUE(p.ok) << c.words.front() << ": " << p.error;
    // The first and last words together identify the case, as several begin with the same word.
    EXPECT_EQ(p.options.realtime, c.realtime) << c.words.front() << " " << c.words.back();
    EXPECT_EQ(p.options.addresses, c.addresses) << c.words.front() << " " << c.words.back();
  }
  // A value joined by "=" must be valid: there is no fallback to the default. "--realtime=" passes
  // an empty string rather than a null pointer, so it is refused too.
  for (const char *word : {"--realtime=0", "--realtime=100", "--realtime=", "--realtime=high"}) {
    const Parsed p = parse({word, "3000"});
    EXPECT_FALSE(p.ok) << word;
    EXPECT_EQ(p.error, "--realtime=N needs a priority from 1 to 99") << word;
  }
}

TEST(CommandLine, ASecondParseStartsAfresh) {
  // getopt keeps its place between calls; each parse must start at the first word again.
  const Parsed first = parse({"-hx"});
  EXPECT_TRUE(first.options.help);
  const Parsed second = parse({"12", "--flag"});
  ASSERT_TRUE(second.ok) << second.error;
  EXPECT_EQ(second.options.addresses, (std::vector<int32_t>{12}));
  EXPECT_TRUE(second.flag);
}

TEST(CommandLine, NumbersWithinTheirLimits) {
  long long integer = 0;
  // Both limits are inclusive, so 232 itself passes and 233 below does not.
  EXPECT_TRUE(parseInteger("232", 0, 232, integer));
  EXPECT_EQ(integer, 232);
  // The whole text must be used up: base 10 reads 0x10 as 0 and stops at the x, and "12 " leaves
  // its space over.
  for (const char *text : {"233", "-1", "", "1.0", "12 ", "0x10"}) {
    EXPECT_FALSE(parseInteger(text, 0, 232, integer)) << text;
  }
  EXPECT_FALSE(parseInteger(nullptr, 0, 232, integer));
  double number = 0;
  EXPECT_TRUE(parseNumber("0.25", 0, 3600, number));
  EXPECT_DOUBLE_EQ(number, 0.25);
  // strtod() itself accepts nan and inf, so the parser has to turn them away after the conversion.
  for (const char *text : {"nan", "inf", "-0.1", "3601", "0.5s", ""}) {
    EXPECT_FALSE(parseNumber(text, 0, 3600, number)) << text;
  }
}

} // namespace
} // namespace morvik::program
