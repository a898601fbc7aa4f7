// Frames of a known arena for the tracker's tests: robots placed in the simulator, drawn by its
// camera with the markers of a config this fixture writes, and the truth to compare with.
#pragma once

#include <morvik-sim.h>
#include <morvik-track.h>

#include <cstdint>
#include <string>
#include <vector>

namespace morvik::track::test {

constexpr int32_t kFirstAddress = 3000;
constexpr int kFirstCornerMarker = 200;

struct CornerPlace {
  double x, y, height;
};

// Corner markers just outside the walls, at the robots' top height unless told otherwise.
std::vector<CornerPlace> cornersAt(double height);

// The config: robots with markers 0..robots-1 at addresses kFirstAddress.., the corners given.
std::string configJson(int robots, const std::vector<CornerPlace> &corners, double robotTopMm = 50.0);

// Places robots on a grid in the arena, each with its own heading (the simulator is reset first).
void placeGrid(int robots);

struct Frame {
  std::vector<uint8_t> pixels;
  int width = 0, height = 0;
  int64_t timeUs = 0;
};

// What to draw: every placed robot with its marker (unless left out), the corners (unless none).
struct Drawing {
  std::vector<CornerPlace> corners;
  std::vector<int32_t> leftOut;            // robots drawn with a plain top
  std::vector<std::pair<int32_t, int>> extraMarkers; // robot address -> marker id, drawn as well/instead
};

Frame render(const MorvikSimCamera &camera, int robots, const Drawing &drawing);

// Opens a tracker on frames from the caller; fails the test on refusal.
void openOnFrames(const std::string &config);
void processFrame(const Frame &frame);

struct Accuracy {
  double share;            // robots with a pose from the frame, of those placed
  double meanPositionMm;
  double meanHeadingDeg;
};

// Compares every robot's pose with the simulator's truth; only poses of that frame count.
Accuracy compareWithTruth(int robots, int64_t frameTimeUs);

} // namespace morvik::track::test
