// morvik-track: the poses of the robots from an overhead camera or a video, as CSV rows or a line
// of figures a second. The same source builds for the hardware (morvik-track) and, with the
// simulator's camera over wandering robots, for the simulator (morvik-track-sim).
#include <morvik-track.h>

#include <poll.h>

#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "build-kind.h"
#include "demo-swarm.h"
#include "options.h"
#include "signal-pipe.h"
#include "simulator-build.h"

namespace {

using morvik::track::program::Options;

// Runs on the tracking thread with the CSV file as `user`, so run() must keep that file open until
// morvikTrackClose() has returned. A frame without poses writes no row. Time goes out in seconds:
// 1500000 microseconds become 1.500000.
extern "C" void writeRows(const MorvikTrackFrame *frame, const MorvikTrackPose *poses, int32_t count, void *user) {
  auto *out = static_cast<std::FILE *>(user);
  for (int32_t i = 0; i < count; ++i) {
    std::fprintf(out, "%" PRId64 ",%.6f,%" PRId32 ",%.2f,%.2f,%.2f\n", frame->number,
                 static_cast<double>(frame->timeUs) / 1e6, poses[i].address, poses[i].xMm, poses[i].yMm,
                 poses[i].headingDeg);
  }
}

void printFigures(const MorvikTrackStats &s) {
  std::printf("%.1f frames/s  robots %" PRId32 "/%" PRId32 "  unknown markers %" PRId32 "  seen twice %" PRId32
              "  corners %" PRId32 "\n",
              s.framesPerSecond, s.robotsSeen, s.robotsInTable, s.lastUnknownMarkers, s.lastDuplicateMarkers,
              s.cornersSeen);
  // Output to a pipe or file is buffered in blocks, so without the flush a reader would get the
  // lines late and in bunches.
  std::fflush(stdout);
}

// True when Ctrl-C or a termination request came, waiting for one up to timeoutMs.
bool signalled(int timeoutMs) {
  pollfd fd{morvik::program::signalPipeFd(), POLLIN, 0};
  if (poll(&fd, 1, timeoutMs) > 0) {
    morvik::program::drainSignalPipe();
  }
  // Asked whatever poll returned: a signal can interrupt poll, which then gives -1 instead of a
  // readable pipe.
  return morvik::program::caughtSignal({SIGINT, SIGTERM}) != 0;
}

// Opens the CSV, the tracker and, for "sim", the swarm, then looks at the tracker's state about
// ten times a second until a signal comes or the video ends. The frames themselves are handled on
// the tracking thread. Returns 0 after a normal end, 1 when the source or the finished CSV fails,
// 2 when the CSV cannot be created or the tracker refuses its options.
int run(const Options &options) {
  std::FILE *csv = nullptr;
  if (options.csv == "-") {
    csv = stdout;
  } else if (!options.csv.empty()) {
    csv = std::fopen(options.csv.c_str(), "w");
    if (csv == nullptr) {
      std::fprintf(stderr, "morvik-track: cannot write %s\n", options.csv.c_str());
      return 2;
    }
  }
  if (csv != nullptr) {
    // Has to come before morvikTrackOpen(), which starts the thread that may call writeRows() at
    // once.
    std::fputs("frame,time_s,address,x_mm,y_mm,heading_deg\n", csv);
  }
  MorvikTrackOptions o;
  morvikTrackDefaultOptions(&o);
  o.configPath = options.config.c_str();
  // NULL is how the tracker knows a source as absent: it looks at `video` only when `camera` is
  // NULL.
  o.camera = options.camera.empty() ? nullptr : options.camera.c_str();
  o.video = options.video.empty() ? nullptr : options.video.c_str();
  o.width = options.width;
  o.height = options.height;
  o.fps = options.fps;
  o.threads = options.threads;
  o.onFrame = csv != nullptr ? writeRows : nullptr;
  o.user = csv;
  char error[512];
  const int rc = morvikTrackOpen(&o, error, sizeof error);
  if (rc != MORVIK_TRACK_OK) {
    std::fprintf(stderr, "morvik-track: %s\n", error);
    if (csv != nullptr && csv != stdout) {
      std::fclose(csv);
    }
    // A refused config or option is the caller's to mend (2), as is asking this build for the
    // simulator's camera; a camera or video that fails is not (1).
    return rc == MORVIK_TRACK_ERROR_SOURCE && options.camera != "sim" ? 1 : 2;
  }

  std::unique_ptr<morvik::track::program::DemoSwarm> swarm;
  if (options.camera == "sim") {
    // The first call has no room to write and only gives the number of robots, the second fills
    // the vector. The tracker is open here, so the count is not -1.
    std::vector<int32_t> addresses(static_cast<size_t>(morvikTrackGetAddresses(nullptr, 0)));
    morvikTrackGetAddresses(addresses.data(), static_cast<int32_t>(addresses.size()));
    swarm = morvik::track::program::startDemoSwarm(addresses);
  }

  int status = 0;
  // Starting from RUNNING keeps the first tick from announcing a camera as back that was never
  // lost.
  int lastState = MORVIK_TRACK_SOURCE_RUNNING;
  for (int tick = 1;; ++tick) {
    const bool quit = signalled(100);
    MorvikTrackStats s{};
    morvikTrackGetStats(&s);
    if (s.sourceState != lastState) {
      if (s.sourceState == MORVIK_TRACK_SOURCE_LOST) {
        std::fprintf(stderr, "morvik-track: camera %s went away; poses age until it is back\n", options.camera.c_str());
      } else if (s.sourceState == MORVIK_TRACK_SOURCE_RUNNING) {
        std::fprintf(stderr, "morvik-track: camera %s is back\n", options.camera.c_str());
      }
      lastState = s.sourceState;
    }
    // Comes before the test of `quit`, so a video that broke off still gives status 1 when Ctrl-C
    // falls in the same tick.
    if (s.sourceState == MORVIK_TRACK_SOURCE_ENDED_EARLY) {
      std::fprintf(stderr, "morvik-track: video %s ended early, after %" PRId64 " frames\n", options.video.c_str(),
                   s.frames);
      status = 1;
      break;
    }
    if (quit || s.sourceState == MORVIK_TRACK_SOURCE_ENDED) {
      break;
    }
    // Ten waits of up to 100 ms make about one second. With a CSV no figures are printed, as with
    // "-" they would land between the rows.
    if (csv == nullptr && tick % 10 == 0) {
      printFigures(s);
    }
  }
  // Ends the wandering while the tracker is still open; left to its destructor, the swarm would
  // outlive the tracker.
  swarm.reset();
  morvikTrackClose();
  // Only after morvikTrackClose() can no callback write to the file any more. fclose() writes out
  // what is still buffered, so a full disk may first show here.
  if (csv != nullptr && csv != stdout && std::fclose(csv) != 0) {
    std::fprintf(stderr, "morvik-track: cannot finish %s\n", options.csv.c_str());
    status = 1;
  }
  return status;
}

} // namespace

int main(int argc, char **argv) {
  Options options;
  std::string error;
  if (!morvik::track::program::parseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "morvik-track: %s\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(morvik::track::program::kUsage, stdout);
    return 0;
  }
  // In the simulator build the flag changes nothing and the program simply goes on.
  if (options.sim && !morvik::program::kOnSimulator) {
    return morvik::program::handOverToSimulatorBuild("morvik-track", argv);
  }
  // signalled() polls this pipe, so it has to exist before run() starts.
  if (!morvik::program::openSignalPipe()) {
    std::perror("morvik-track: pipe");
    return 1;
  }
  morvik::program::catchSignals({SIGINT, SIGTERM});
  return run(options);
}
