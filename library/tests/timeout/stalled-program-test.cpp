// A C program whose main thread stops calling setters: with a 300 ms command timeout every robot
// it no longer commands stops within the timeout plus one rotation, and one it still commands from
// another thread drives on. The program reports what its simulated base station received.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "child-process.h"

using morvik::testing::runChild;

namespace {

struct RobotReport {
  int early = -1, late = -1, stopped = -1, rest = -1, timedOut = -1;
};

std::map<int, RobotReport> parse(const std::string &out) {
  std::map<int, RobotReport> reports;
  std::istringstream lines(out);
  std::string word;
  int address = 0;
  RobotReport r;
  while (lines >> word >> address >> word >> r.early >> word >> r.late >> word >> r.stopped >> word >> r.rest >>
         word >> r.timedOut) {
    reports[address] = r;
  }
  return reports;
}

} // namespace

TEST(StalledProgram, EveryRobotItNoLongerCommandsStops) {
  const struct {
    int robots;
    bool kept; // the first robot commanded on by a second thread
  } cases[] = {{1, false}, {12, false}, {100, false}, {12, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.robots << " robots" << (c.kept ? ", the first kept driving" : ""));
    std::vector<std::string> args{std::to_string(c.robots)};
    if (c.kept) {
      args.emplace_back("kept");
    }
    const auto outcome = runChild(STALLED_PROGRAM, args);
    ASSERT_TRUE(outcome.exited) << outcome.err;
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const auto reports = parse(outcome.out);
    ASSERT_EQ(reports.size(), static_cast<size_t>(c.robots)) << outcome.out;
    for (const auto &[address, r] : reports) {
      SCOPED_TRACE(address);
      if (c.kept && address == 3000) {
        EXPECT_EQ(r.stopped, 0) << "a robot still commanded drives on";
        EXPECT_EQ(r.timedOut, 0);
        continue;
      }
      EXPECT_EQ(r.early, 0) << "stopped before its timeout ran out";
      EXPECT_LE(r.late, 1) << "the stop must go out with the first packet built after the timeout";
      EXPECT_EQ(r.stopped, 1);
      EXPECT_EQ(r.rest, 1) << "the simulated robot does not stand still";
      EXPECT_EQ(r.timedOut, 1);
    }
  }
}
