// The overhead-camera tracker of a program (--track CONFIG --camera DEV|sim): opened the same way
// by every program that shows or publishes its poses. Built in both forms: with the tracker
// (track-source.cpp) and without it (track-source-missing.cpp), which refuses.
#pragma once

#include <cstdint>
#include <string>

namespace morvik::program {

struct TrackSourceOptions {
  std::string config;             // the tracker's config file
  std::string camera;             // a V4L2 device, or "sim" for the simulator's camera
  int32_t width = 0, height = 0;  // the frame size to ask the camera for; 0: the device's own
  double fps = 0;                 // the frame rate to ask for; 0: the device's own
};

// Whether this build of the program has the tracker.
bool trackerBuilt();

// Opens the process's tracker. 0 when it runs; otherwise one line "<program>: <reason>" on
// standard error and the exit status to end with: 1 for a camera device that could not be opened
// (the machine's fault), 2 for a refused config or command line, or a build without the tracker.
int openTrackSource(const char *program, const TrackSourceOptions &options);

// Closes the tracker opened by openTrackSource(); nothing when none is open.
void closeTrackSource();

struct TrackedPose {
  double xMm = 0, yMm = 0, headingDeg = 0; // arena millimetres, degrees counter-clockwise from x
  int64_t ageUs = 0;                       // since its frame was taken
};

// The tracker's latest pose of a robot when it is at most `maxAgeUs` old; false when the tracker
// has not seen it lately (or none is open). Safe from any thread while the tracker is open.
bool trackedPose(int32_t address, int64_t maxAgeUs, TrackedPose &pose);

} // namespace morvik::program
