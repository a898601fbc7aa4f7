// A program that ends while communication runs ends normally: its own exit status, its buffered
// output written, no abort from a thread still running at static destruction, and its robots
// stopped before communication ends.
#include <gtest/gtest.h>

#include <string>

#include "child-process.h"

using morvik::testing::runChild;

TEST(ProcessExit, EndingWhileCommunicatingEndsNormally) {
  const struct {
    const char *mode;
    int status;
    const char *clock; // "" the wall clock, "simulated" simulated time
  } cases[] = {{"return", 0, ""},          {"exit", 3, ""},          {"paused", 4, ""},
               {"waiting", 5, ""},         {"return", 0, "simulated"}, {"exit", 3, "simulated"},
               {"paused", 4, "simulated"}, {"waiting", 5, "simulated"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.clock);
    const auto outcome = runChild(EXIT_WHILE_RUNNING, {c.mode, c.clock});
    EXPECT_TRUE(outcome.exited) << "ended by signal " << outcome.status << "; stderr:\n" << outcome.err;
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, std::string("started in mode ") + c.mode +
                               ", delivered 1\n"
                               "at exit robot 1000 drives 0 0\n"
                               "at exit robot 1001 drives 0 0\n")
        << "the buffered output was lost, or a robot was left driving";
    EXPECT_EQ(outcome.err.find("terminate"), std::string::npos) << outcome.err;
  }
}
