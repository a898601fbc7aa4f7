/*
 * Builds test scenes whose right answer is known and scores the tracker against it. A test places
 * robots, renders a frame, opens the tracker with the matching config, feeds it the frame and
 * compares the poses. Config text and drawing are made separately, so dictionary, marker ids and
 * sizes have to agree in both: robot i wears marker i at 35 mm, corner i wears 200 + i at 60 mm.
 * Simulator and tracker are reached without handles, so the helpers share their state through the
 * process.
 */
#include "rendered-scene.h"

#include <cmath>
#include <map>
#include <sstream>

#include <gtest/gtest.h>
#include <opencv2/aruco.hpp>

namespace morvik::track::test {

namespace {

// Draws the marker at one pixel per cell, so no scaling is needed: 5 data cells plus a border cell
// on either side give 7, and 49 values come back row by row, 1 for white.
std::vector<uint8_t> markerCells(int id, int &cells) {
  const cv::Ptr<cv::aruco::Dictionary> dictionary = cv::aruco::getPredefinedDictionary(cv::aruco::DICT_5X5_250);
  cells = dictionary->markerSize + 2;
  cv::Mat image;
  cv::aruco::drawMarker(dictionary, id, cells, image, 1);
  std::vector<uint8_t> out;
  for (int r = 0; r < cells; ++r) {
    for (int c = 0; c < cells; ++c) {
      out.push_back(image.at<uint8_t>(r, c) > 127 ? 1 : 0);
    }
  }
  return out;
}

// fmod keeps the sign of a - b, so the result is folded from either side: 179 and -178 differ by
// 357, which becomes -3 and returns 3.
double headingDifference(double a, double b) {
  double d = std::fmod(a - b, 360.0);
  if (d > 180.0) {
    d -= 360.0;
  } else if (d < -180.0) {
    d += 360.0;
  }
  return std::abs(d);
}

} // namespace

std::vector<CornerPlace> cornersAt(double height) {
  return {{-45, -45, height}, {1045, -45, height}, {-45, 1045, height}, {1045, 1045, height}};
}

std::string configJson(int robots, const std::vector<CornerPlace> &corners, double robotTopMm) {
  std::ostringstream out;
  out << R"({"dictionary": "5X5_250", "robot_marker_mm": 35, "robot_top_mm": )" << robotTopMm << R"(, "corners": [)";
  for (size_t i = 0; i < corners.size(); ++i) {
    out << (i ? "," : "") << R"({"marker": )" << kFirstCornerMarker + static_cast<int>(i) << R"(, "x_mm": )"
        << corners[i].x << R"(, "y_mm": )" << corners[i].y << R"(, "size_mm": 60, "height_mm": )" << corners[i].height
        << "}";
  }
  out << R"(], "robots": [)";
  for (int i = 0; i < robots; ++i) {
    out << (i ? "," : "") << R"({"marker": )" << i << R"(, "address": )" << kFirstAddress + i << "}";
  }
  out << "]}";
  return out.str();
}

void placeGrid(int robots) {
  morvikSimReset();
  // Rounded up so that the square holds all robots: 20 give side 5, and robot 7 lands in column 2,
  // row 1, at 2.5 and 1.5 spacings.
  const int side = static_cast<int>(std::ceil(std::sqrt(robots)));
  const double spacing = MORVIK_SIM_ARENA_SIZE_MM / side;
  for (int i = 0; i < robots; ++i) {
    // Headings all round the circle, off the axes, so that a turned marker shows.
    morvikSimPlaceRobot(kFirstAddress + i, spacing * (i % side + 0.5), spacing * (i / side + 0.5),
                        -177.0 + 37.3 * i);
  }
}

Frame render(const MorvikSimCamera &camera, int robots, const Drawing &drawing) {
  std::vector<MorvikSimMarker> markers;
  // The markers keep raw pointers into these cell lists, so bits has to live until the render call
  // returns.
  std::vector<std::vector<uint8_t>> bits;
  bits.reserve(static_cast<size_t>(robots) + drawing.corners.size() + drawing.extraMarkers.size());
  const auto add = [&](int32_t address, int id, double x, double y, double z, double size, double heading) {
    int cells = 0;
    bits.push_back(markerCells(id, cells));
    markers.push_back({address, x, y, z, size, heading, cells, bits.back().data()});
  };
  for (int i = 0; i < robots; ++i) {
    const int32_t address = kFirstAddress + i;
    bool leftOut = false;
    for (int32_t a : drawing.leftOut) {
      leftOut = leftOut || a == address;
    }
    // An entry here replaces the robot's own marker: {3002, 7} drops id 2 and draws 7. To show
    // both, list both ids.
    for (const auto &[a, id] : drawing.extraMarkers) {
      leftOut = leftOut || a == address;
    }
    if (!leftOut) {
      add(address, i, 0, 0, 0, 35.0, 0.0);
    }
  }
  for (const auto &[address, id] : drawing.extraMarkers) {
    add(address, id, 0, 0, 0, 35.0, 0.0);
  }
  for (size_t i = 0; i < drawing.corners.size(); ++i) {
    add(-1, kFirstCornerMarker + static_cast<int>(i), drawing.corners[i].x, drawing.corners[i].y,
        drawing.corners[i].height, 60.0, 90.0);
  }
  Frame frame;
  frame.width = camera.width;
  frame.height = camera.height;
  frame.pixels.resize(static_cast<size_t>(camera.width) * static_cast<size_t>(camera.height));
  EXPECT_EQ(morvikSimRenderCamera(&camera, markers.data(), static_cast<int32_t>(markers.size()), frame.pixels.data(),
                                  camera.width, &frame.timeUs),
            0);
  return frame;
}

void openOnFrames(const std::string &config) {
  MorvikTrackOptions options;
  morvikTrackDefaultOptions(&options);
  options.configText = config.c_str();
  char error[256];
  ASSERT_EQ(morvikTrackOpen(&options, error, sizeof error), MORVIK_TRACK_OK) << error;
}

void processFrame(const Frame &frame) {
  ASSERT_EQ(morvikTrackProcessFrame(frame.pixels.data(), frame.width, frame.height, frame.width, frame.timeUs),
            MORVIK_TRACK_OK);
}

// Truth is read at the time of the call, so the robots must not be moved between rendering the
// frame and comparing.
Accuracy compareWithTruth(int robots, int64_t frameTimeUs) {
  int seen = 0;
  double position = 0.0;
  double heading = 0.0;
  for (int i = 0; i < robots; ++i) {
    double x = 0.0, y = 0.0, h = 0.0;
    int64_t age = 0;
    MorvikSimRobot truth{};
    if (morvikTrackGetPose(kFirstAddress + i, &x, &y, &h, &age) != 0 ||
        morvikSimGetRobot(kFirstAddress + i, &truth) != 0) {
      continue;
    }
    // A pose from an older frame is an old one, not this frame's detection.
    const bool fromThisFrame = age == 0 && frameTimeUs >= 0;
    if (!fromThisFrame) {
      continue;
    }
    ++seen;
    position += std::hypot(x - truth.x, y - truth.y);
    heading += headingDifference(h, truth.headingDeg);
  }
  // With nothing seen the means are infinite, so a test's upper limit on them fails instead of
  // passing on 0.
  return {static_cast<double>(seen) / robots, seen ? position / seen : INFINITY, seen ? heading / seen : INFINITY};
}

} // namespace morvik::track::test
