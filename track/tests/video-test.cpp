// A clip written by OpenCV gives the poses its frames give; a file that is no video, or one cut
// short, is said in one line with a non-zero status.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "program-run.h"
#include "rendered-scene.h"

namespace morvik::track::test {
namespace {

constexpr int kRobots = 20;
// 20 robots in 8 frames make 160 sightings, the number the shares and limits below work on.
constexpr int kFrames = 8;
constexpr double kFps = 30.0;

struct Seen {
  int64_t frame, timeUs;
  int32_t address;
  double x, y, heading;
};

// Has C linkage because the tracker's C interface calls it. The user pointer must be a
// std::vector<Seen> that outlives the tracker; a frame without poses adds nothing to it.
extern "C" void collect(const MorvikTrackFrame *frame, const MorvikTrackPose *poses, int32_t count, void *user) {
  auto *seen = static_cast<std::vector<Seen> *>(user);
  for (int32_t i = 0; i < count; ++i) {
    seen->push_back({frame->number, frame->timeUs, poses[i].address, poses[i].xMm, poses[i].yMm, poses[i].headingDeg});
  }
}

// Renders the frames and tracks them directly once for the whole suite. Each test then encodes the
// same frames into a clip and holds what comes out of it against that reference.
class TrackerOnVideo : public ::testing::Test {
public:
  static void SetUpTestSuite() {
    char dir[] = "/tmp/morvik-track-video-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    directory = dir;
    // Robots that drive and turn between the frames.
    placeGrid(kRobots);
    // 720p: big enough for 20 robots' markers, small enough to render quickly under the sanitizers.
    MorvikSimCamera camera;
    morvikSimCameraDefaults(&camera);
    camera.width = 1280;
    camera.height = 720;
    for (int f = 0; f < kFrames; ++f) {
      for (int i = 0; i < kRobots; ++i) {
        MorvikSimRobot r{};
        ASSERT_EQ(morvikSimGetRobot(kFirstAddress + i, &r), 0);
        const double rad = r.headingDeg * M_PI / 180.0;
        // One step of 4 mm along the heading and a turn of 3 degrees. It comes before the render,
        // so frame 0 already shows robot 0 at -174 rather than the -177 it was placed with.
        morvikSimPlaceRobot(r.address, r.x + 4.0 * std::cos(rad), r.y + 4.0 * std::sin(rad), r.headingDeg + 3.0);
      }
      frames.push_back(render(camera, kRobots, {cornersAt(50), {}, {}}));
    }
    // What the frames themselves give.
    MorvikTrackOptions options;
    morvikTrackDefaultOptions(&options);
    const std::string config = configJson(kRobots, cornersAt(50));
    options.configText = config.c_str();
    options.onFrame = collect;
    options.user = &reference;
    ASSERT_EQ(morvikTrackOpen(&options, nullptr, 0), MORVIK_TRACK_OK);
    for (int f = 0; f < kFrames; ++f) {
      const Frame &frame = frames[static_cast<size_t>(f)];
      // Stamped with the time the frame has in a 30 fps clip, not the simulator's time, because
      // expectSame() wants equal times: frame 1 is at 33333 us, frame 2 at 66667 us.
      ASSERT_EQ(morvikTrackProcessFrame(frame.pixels.data(), frame.width, frame.height, frame.width,
                                        static_cast<int64_t>(std::llround(f * 1e6 / kFps))),
                MORVIK_TRACK_OK);
    }
    morvikTrackClose();
    // For the tests that run the program, which takes its config from a file; the text is the one
    // the reference was tracked with.
    std::ofstream(directory + "/config.json") << config;
  }

  static void TearDownTestSuite() { std::filesystem::remove_all(directory); }
  // Also runs after tests that opened no tracker in this process or had track() close it, so the
  // result of the close is ignored.
  void TearDown() override { morvikTrackClose(); }

  // Encodes the shared frames with the codec named by four characters. The writer finishes the
  // file when it is destroyed on return, so the caller gets the path of a complete clip.
  static std::string write(const char *name, const char *fourcc) {
    const std::string path = directory + "/" + name;
    cv::VideoWriter writer(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc(fourcc[0], fourcc[1], fourcc[2], fourcc[3]),
                           kFps, cv::Size(frames[0].width, frames[0].height), true);
    EXPECT_TRUE(writer.isOpened()) << path;
    for (const Frame &f : frames) {
      // Wraps the frame's pixels without copying them. The cast is only for the constructor's
      // type: the conversion below reads them and writes to colour.
      cv::Mat grey(f.height, f.width, CV_8UC1, const_cast<uint8_t *>(f.pixels.data()));
      cv::Mat colour;
      cv::cvtColor(grey, colour, cv::COLOR_GRAY2BGR);
      writer.write(colour);
    }
    return path;
  }

  static std::vector<Seen> track(const std::string &video) {
    std::vector<Seen> seen;
    MorvikTrackOptions options;
    morvikTrackDefaultOptions(&options);
    const std::string config = configJson(kRobots, cornersAt(50));
    options.configText = config.c_str();
    options.video = video.c_str();
    options.onFrame = collect;
    options.user = &seen;
    char error[256];
    EXPECT_EQ(morvikTrackOpen(&options, error, sizeof error), MORVIK_TRACK_OK) << error;
    // The clip ends by itself: wait for that, not for a number of frames.
    EXPECT_EQ(morvikTrackWaitFrames(INT64_MAX, -1), kFrames);
    // Has to be read before the close, since without a tracker there are no stats.
    MorvikTrackStats stats{};
    EXPECT_EQ(morvikTrackGetStats(&stats), 0);
    EXPECT_EQ(stats.sourceState, MORVIK_TRACK_SOURCE_ENDED);
    // The tracker was given the address of seen, so it must be closed before that vector is handed
    // back.
    morvikTrackClose();
    return seen;
  }

  static inline std::string directory;
  static inline std::vector<Frame> frames;
  // In the order the callback delivered them, which the CSV test relies on. Public, like the rest,
  // because expectSame() is no member.
  static inline std::vector<Seen> reference;
};

// The same sightings frame by frame, within maxOffMm; at least share of them found.
void expectSame(const std::vector<Seen> &got, double share, double maxOffMm) {
  // Looked up by frame and address, not by position, because one missed sighting would shift all
  // that follow.
  std::map<std::pair<int64_t, int32_t>, Seen> byKey;
  for (const Seen &s : got) {
    byKey[{s.frame, s.address}] = s;
  }
  size_t found = 0;
  for (const Seen &r : TrackerOnVideo::reference) {
    const auto it = byKey.find({r.frame, r.address});
    if (it == byKey.end()) {
      // A missing sighting is no failure in itself; it only counts against the share checked at
      // the end.
      continue;
    }
    ++found;
    EXPECT_EQ(it->second.timeUs, r.timeUs);
    EXPECT_LE(std::hypot(it->second.x - r.x, it->second.y - r.y), maxOffMm) << r.frame << " " << r.address;
    // remainder() takes the short way round the circle: 359.5 against 0.5 gives -1, not 359. The 2
    // degrees hold whatever maxOffMm is.
    EXPECT_LE(std::abs(std::remainder(it->second.heading - r.heading, 360.0)), 2.0);
  }
  // A share of 0.97 of 160 is 155.2, so 156 must be found and 4 may be missed.
  EXPECT_GE(static_cast<double>(found), share * static_cast<double>(TrackerOnVideo::reference.size()));
  EXPECT_LE(got.size(), TrackerOnVideo::reference.size() + 2); // nothing found that the frames lack, give or take
}

TEST_F(TrackerOnVideo, LosslessFfv1GivesThePosesOfItsFrames) {
  // Checks the reference first: if it lacked robots, matching it would prove little.
  ASSERT_EQ(reference.size(), static_cast<size_t>(kRobots * kFrames)); // every robot in every frame
  const std::vector<Seen> seen = track(write("clip.mkv", "FFV1"));
  EXPECT_EQ(seen.size(), reference.size());
  expectSame(seen, 1.0, 1e-6);
}

// MJPG is lossy and alters the pixels the markers are found in, hence the looser share and the
// offset of up to 1 mm.
TEST_F(TrackerOnVideo, MjpgGivesNearlyThePosesOfItsFrames) {
  expectSame(track(write("clip.avi", "MJPG")), 0.97, 1.0);
}

ProgramRun run(const std::string &arguments) { return runTrackProgram(arguments); }

TEST_F(TrackerOnVideo, TheProgramWritesOneCsvRowPerRobotSeenPerFrame) {
  const std::string clip = write("rows.mkv", "FFV1");
  const std::string csv = directory + "/poses.csv";
  const ProgramRun r = run("--config " + directory + "/config.json --video " + clip + " --csv " + csv);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::ifstream in(csv);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "frame,time_s,address,x_mm,y_mm,heading_deg");
  size_t rows = 0;
  while (std::getline(in, line)) {
    Seen s{};
    double time = 0.0;
    // Six conversions mean that every column was read. The time is in seconds, so it goes to its
    // own variable and s.timeUs stays 0.
    ASSERT_EQ(std::sscanf(line.c_str(), "%ld,%lf,%d,%lf,%lf,%lf", &s.frame, &time, &s.address, &s.x, &s.y, &s.heading),
              6)
        << line;
    const Seen &want = reference[rows];
    EXPECT_EQ(s.frame, want.frame);
    EXPECT_EQ(s.address, want.address);
    EXPECT_NEAR(time, want.timeUs / 1e6, 1e-6);
    // A value rounded to two decimals is off by at most 0.005 and passes; one rounded to a single
    // decimal can be off by 0.05 and fail.
    EXPECT_NEAR(s.x, want.x, 0.006);
    EXPECT_NEAR(s.heading, want.heading, 0.006);
    ++rows;
  }
  EXPECT_EQ(rows, reference.size());
}

TEST_F(TrackerOnVideo, NoVideoOrOneCutShortIsOneLineAndANonZeroStatus) {
  const std::string text = directory + "/notes.mkv";
  // The name ends like a video's, so the refusal has to come from the content.
  std::ofstream(text) << "these are notes, not a video\n";
  ProgramRun r = run("--config " + directory + "/config.json --video " + text);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "morvik-track: not a video OpenCV can read: " + text + "\n");

  // An AVI whose header announces more frames than the file still holds.
  const std::string whole = write("whole.avi", "MJPG");
  const std::string cut = directory + "/cut.avi";
  std::filesystem::copy_file(whole, cut);
  // Cutting the tail keeps the header at the front, so the file still opens and the shortage shows
  // only while reading.
  std::filesystem::resize_file(cut, std::filesystem::file_size(whole) / 2);
  r = run("--config " + directory + "/config.json --video " + cut);
  EXPECT_EQ(r.status, 1);
  // rfind() from position 0 tests for a prefix. The frame count that follows is left open, as it
  // depends on how many frames fit in half the file.
  EXPECT_EQ(r.err.rfind("morvik-track: video " + cut + " ended early, after ", 0), 0U) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
}

} // namespace
} // namespace morvik::track::test
