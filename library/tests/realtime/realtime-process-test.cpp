// Real-time priority as a program meets it: refused when the process lacks the grant (a limit of 0
// and no CAP_SYS_NICE, or an ordinary user), with communication going on at normal priority and
// one line saying why and how to grant it; MORVIK_REALTIME for programs that never ask.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "child-process.h"

using morvik::testing::runChild;

namespace {

// How the child is started: the tools a user would reach for.
const std::vector<std::string> kNoGrant = {"/usr/bin/prlimit", "--rtprio=0", "/usr/bin/setpriv",
                                           "--inh-caps=-sys_nice", "--bounding-set=-sys_nice"};
// Unlike kNoGrant, this gives up root itself. The limit is lowered first, while the process is
// still root, and is inherited by the programs started after it.
const std::vector<std::string> kOrdinaryUser = {"/usr/bin/prlimit", "--rtprio=0", "/usr/bin/setpriv",
                                                "--reuid=65534", "--regid=65534", "--clear-groups"};

// The wrapper is taken by value, so the shared constants stay unchanged. {"/usr/bin/env",
// "MORVIK_REALTIME=7"} with {"-"} becomes env, the assignment, the program, "-": each tool runs
// whatever follows its own arguments.
std::vector<std::string> command(std::vector<std::string> wrapper, const std::vector<std::string> &args) {
  wrapper.push_back(REALTIME_PROGRAM);
  wrapper.insert(wrapper.end(), args.begin(), args.end());
  return wrapper;
}

// argv must not be empty: its first element is the program to run and the rest are its arguments.
morvik::testing::ChildOutcome run(const std::vector<std::string> &argv) {
  return runChild(argv.front(), std::vector<std::string>(argv.begin() + 1, argv.end()));
}

// Counts newlines, so a last line without one is not included: "a\nb" gives 1.
size_t lines(const std::string &text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Root is needed because an ordinary user can neither shrink the bounding set nor switch to
// another user id.
bool toolsMayDropTheGrant() {
  return geteuid() == 0 && access("/usr/bin/prlimit", X_OK) == 0 && access("/usr/bin/setpriv", X_OK) == 0;
}

} // namespace

TEST(RealtimeProcess, ARefusalKeepsCommunicatingAtNormalPriorityAndSaysWhyInOneLine) {
  if (!toolsMayDropTheGrant()) {
    GTEST_SKIP() << "needs root with prlimit and setpriv to take the grant away";
  }
  // The program prints one line before any second argument is applied and one after it. {"0",
  // "20"} therefore gives two output lines but one refusal, since only the 20 asks for real-time
  // priority.
  const struct {
    const char *what;
    std::vector<std::string> wrapper;
    std::vector<std::string> args;
    std::string out;
    size_t refusals;
  } cases[] = {
      {"asked before the start", kNoGrant, {"10"}, "priority 0, exchanging\n", 1},
      {"asked while running", kNoGrant, {"0", "20"}, "priority 0, exchanging\npriority 0, exchanging\n", 1},
      {"an ordinary user", kOrdinaryUser, {"10"}, "priority 0, exchanging\n", 1},
      {"taken back to 0: nothing to refuse", kNoGrant, {"0", "0"}, "priority 0, exchanging\npriority 0, exchanging\n",
       0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const auto outcome = run(command(c.wrapper, c.args));
    // An ASSERT, because after a signal the status is the signal's number and the comparisons
    // below would mean nothing.
    ASSERT_TRUE(outcome.exited) << "ended by signal " << outcome.status << "; stderr:\n" << outcome.err;
    // The program exits with 3 when setRealtimePriority() returns anything but 0. Status 0 thus
    // also shows that a priority refused by the system, unlike one out of range, is not reported
    // as an error to the caller.
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, c.out);
    // The count covers all of stderr, so a repeated refusal or an unrelated message fails here
    // too.
    EXPECT_EQ(lines(outcome.err), c.refusals) << outcome.err;
    if (c.refusals > 0) {
      // The text searched for starts after the priority number, so the same check serves the cases
      // asking for 10 and for 20.
      EXPECT_NE(outcome.err.find("for the communication thread refused (no CAP_SYS_NICE and RLIMIT_RTPRIO is 0): "
                                 "it runs at normal priority; grant it with the limits file "
                                 "morvik-link-realtime.conf"),
                std::string::npos)
          << outcome.err;
    }
  }
}

TEST(RealtimeProcess, TheEnvironmentAsksForProgramsThatDoNot) {
  // Stricter than the rejected values require, but the rows expecting priority 7 or 12 need a
  // process that is granted them.
  if (geteuid() != 0) {
    GTEST_SKIP() << "the granted cases need root";
  }
  // A call by the program wins over the environment, even when it asks for 0. A value must be a
  // number as a whole: "5x" is ignored with a message rather than read as 5.
  const struct {
    const char *environment;
    const char *asked; // the program's own call, "-" for none
    std::string out;
    const char *line; // expected on stderr, "" for nothing
  } cases[] = {
      {"MORVIK_REALTIME=7", "-", "priority 7, exchanging\n", ""},
      {"MORVIK_REALTIME=0", "-", "priority 0, exchanging\n", ""},
      {"MORVIK_REALTIME=", "-", "priority 0, exchanging\n", ""},
      {"MORVIK_REALTIME=7", "0", "priority 0, exchanging\n", ""},
      {"MORVIK_REALTIME=7", "12", "priority 12, exchanging\n", ""},
      {"MORVIK_REALTIME=high", "-", "priority 0, exchanging\n",
       "MORVIK_REALTIME=high ignored: not a priority from 0 (normal) to 99\n"},
      {"MORVIK_REALTIME=100", "-", "priority 0, exchanging\n",
       "MORVIK_REALTIME=100 ignored: not a priority from 0 (normal) to 99\n"},
      {"MORVIK_REALTIME=5x", "-", "priority 0, exchanging\n",
       "MORVIK_REALTIME=5x ignored: not a priority from 0 (normal) to 99\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.environment) + " asked " + c.asked);
    // env sets the variable for the child alone, so nothing carries over to the next case or to
    // this process.
    const auto outcome = run(command({"/usr/bin/env", c.environment}, {c.asked}));
    ASSERT_TRUE(outcome.exited) << "ended by signal " << outcome.status << "; stderr:\n" << outcome.err;
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, c.out);
    // Compared as a whole, so the rows that expect no message also fail on any stray output.
    EXPECT_EQ(outcome.err, c.line);
  }
  if (toolsMayDropTheGrant()) {
    SCOPED_TRACE("refused through the environment");
    auto argv = command(kNoGrant, {"-"});
    // env goes in front of prlimit and setpriv, which pass the environment on to the program. The
    // program gets "-" and makes no call of its own, so the request for 3 can only come from the
    // variable.
    argv.insert(argv.begin(), {"/usr/bin/env", "MORVIK_REALTIME=3"});
    const auto outcome = run(argv);
    EXPECT_EQ(outcome.out, "priority 0, exchanging\n");
    EXPECT_EQ(lines(outcome.err), 1u) << outcome.err;
    // This fragment includes the number, which ties the refusal to the value given in the
    // environment.
    EXPECT_NE(outcome.err.find("real-time priority 3 for the communication thread refused"), std::string::npos)
        << outcome.err;
  }
}
