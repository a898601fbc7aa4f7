// Configs and command lines the tracker refuses: one line naming what is wrong, status 2 from the
// program, nothing opened.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "program-run.h"
#include "rendered-scene.h"

namespace morvik::track::test {
namespace {

// One way to spoil the good config. The line is compared as the start of the message after its
// "config: " prefix, so a row may leave out an ending that the parser words itself.
struct Refusal {
  const char *name;
  const char *from, *to; // the text of a good config replaced by another
  const char *line;      // what the refusal says
};

const std::string kGood = configJson(2, cornersAt(50));

// Replaces the first match alone, so "from" must be specific enough to hit the intended field. A
// text that is no longer in the config fails the test here, instead of letting an unspoiled config
// through.
std::string edited(const Refusal &r) {
  std::string config = kGood;
  const size_t at = config.find(r.from);
  EXPECT_NE(at, std::string::npos) << r.from;
  return at == std::string::npos ? config : config.replace(at, std::string(r.from).size(), r.to);
}

// Each row breaks one rule and leaves the rest of the config good, so the message can have one
// cause. In the first, robots[1] gets marker 0, which robots[0] already has; in the one beyond the
// dictionary, 250 is one past the last marker, 249.
const Refusal kRefusals[] = {
    {"one marker for two robots", R"("marker": 1,)", R"("marker": 0,)", "marker 0 is both robots[0]'s and robots[1]'s"},
    {"a robot marker equal to a corner marker", R"("marker": 0,)", R"("marker": 201,)",
     "marker 201 is both corners[1]'s and robots[0]'s"},
    {"an unknown dictionary", "5X5_250", "6X6_999", "unknown dictionary \"6X6_999\""},
    {"a missing top-level field", R"("robot_top_mm": 50, )", "", "missing field \"robot_top_mm\""},
    {"a missing corner field", R"("x_mm": 1045, "y_mm": -45)", R"("y_mm": -45)", "missing field \"x_mm\" in corners[1]"},
    {"a missing robot field", R"(, "address": 3001)", "", "missing field \"address\" in robots[1]"},
    {"a marker beyond the dictionary", R"("marker": 1,)", R"("marker": 250,)",
     "marker 250 in robots[1] is not in the dictionary (0..249)"},
    {"an address twice", R"("address": 3001)", R"("address": 3000)", "address 3000 is in robots twice"},
    {"a text for a number", R"("robot_marker_mm": 35)", R"("robot_marker_mm": "35")",
     "field \"robot_marker_mm\" is not a number"},
    {"corners off the robots' height, all at one", R"("robot_top_mm": 50)", R"("robot_top_mm": 40)",
     "the corner markers all lie at 50 mm, not at robot_top_mm: put them at the robots' height or at two heights"},
    {"not JSON", R"({"dictionary")", R"({dictionary")", "not JSON: "},
};

// No source is given, and none is needed: the config is parsed before open() looks at the camera
// or the video.
TEST(TrackerRefusesConfig, OneLineNamingWhatIsWrong) {
  for (const Refusal &r : kRefusals) {
    SCOPED_TRACE(r.name);
    const std::string config = edited(r);
    MorvikTrackOptions options;
    morvikTrackDefaultOptions(&options);
    options.configText = config.c_str();
    char error[300];
    EXPECT_EQ(morvikTrackOpen(&options, error, sizeof error), MORVIK_TRACK_ERROR_CONFIG);
    // Position 0 means the message starts with the expected text, not merely contains it.
    EXPECT_EQ(std::string(error).find("config: " + std::string(r.line)), 0U) << error;
    EXPECT_EQ(std::string(error).find('\n'), std::string::npos);
    EXPECT_EQ(morvikTrackGetStats(nullptr), -1);
    // A refused open must leave no session behind, or the next row would be refused for the wrong
    // reason.
    EXPECT_EQ(morvikTrackClose(), MORVIK_TRACK_ERROR_CLOSED);
  }
  // Only two corners in the list: still at least two to see.
  const std::string one = configJson(2, {cornersAt(50)[0]});
  MorvikTrackOptions options;
  morvikTrackDefaultOptions(&options);
  options.configText = one.c_str();
  char error[300];
  // The config is well formed but one corner short of the minimum.
  EXPECT_EQ(morvikTrackOpen(&options, error, sizeof error), MORVIK_TRACK_ERROR_CONFIG);
  EXPECT_STREQ(error, "config: \"corners\" needs at least two corner markers");
}

// Checks the same refusals from outside, as a user of the command line sees them.
TEST(TrackProgramRefuses, WithOneLineAndStatus2) {
  char dir[] = "/tmp/morvik-track-config-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string good = std::string(dir) + "/good.json";
  const std::string bad = std::string(dir) + "/bad.json";
  // The stream is a temporary, closed at the end of the statement, so the text is on disk before
  // the program reads it.
  std::ofstream(good) << kGood;
  std::ofstream(bad) << edited(kRefusals[0]);
  struct Case {
    std::string arguments, line;
  };
  // No x.mkv is made here: those cases must be refused before the video is opened. The sim case
  // expects a program without the simulator in it, where the weakly referenced camera functions
  // are null. Width 0 is refused on the command line, though in the options it stands for the
  // default.
  const Case cases[] = {
      {"--config " + bad + " --video x.mkv",
       "morvik-track: config " + bad + ": " + kRefusals[0].line + "\n"},
      {"--config " + good, "morvik-track: give one source: --camera DEV or --video FILE\n"},
      {"--config " + good + " --camera /dev/video0 --video x.mkv",
       "morvik-track: give one source: --camera DEV or --video FILE\n"},
      {"--video x.mkv", "morvik-track: --config FILE is needed\n"},
      {"--config " + good + " --camera sim --width 0",
       "morvik-track: --width takes a whole number of pixels, 16 to 16384\n"},
      {"--config " + good + " --camera sim",
       "morvik-track: camera sim needs the simulator: use the -sim build\n"},
      {"--config " + good + " --fast", "morvik-track: unknown option --fast\n"},
      {"--config " + good + " --video x.mkv 3000",
       "morvik-track: the config names the robots: no ADDRESS or --robots here\n"},
      {"--config " + std::string(dir) + "/none.json --video x.mkv",
       "morvik-track: cannot read config " + std::string(dir) + "/none.json\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments);
    const ProgramRun run = runTrackProgram(c.arguments);
    EXPECT_EQ(run.status, 2);
    // Compared whole, newline included, so a second line or a stray library message fails the
    // case.
    EXPECT_EQ(run.err, c.line);
  }
  // The files go first, since rmdir removes only an empty directory.
  std::remove(good.c_str());
  std::remove(bad.c_str());
  rmdir(dir);
}

} // namespace
} // namespace morvik::track::test
