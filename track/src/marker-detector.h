// The one place that knows OpenCV's marker module (its API changed in 4.7): dictionaries by name,
// detection, and the bit patterns of markers for the simulator's camera.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace morvik::track {

// OpenCV's number of a predefined dictionary from names like "5X5_250" or "DICT_APRILTAG_36h11".
std::optional<int> dictionaryByName(const std::string &name);
int dictionarySize(int dictionaryId);

// A marker found in a frame: its id and image corners, clockwise from its top-left.
struct DetectedMarker {
  int id;
  std::array<cv::Point2f, 4> corners;
};

class MarkerDetector {
public:
  explicit MarkerDetector(int dictionaryId);
  ~MarkerDetector();
  MarkerDetector(const MarkerDetector &) = delete;
  MarkerDetector &operator=(const MarkerDetector &) = delete;

  std::vector<DetectedMarker> detect(const cv::Mat &grey) const;

  // The marker's cells, its black border included, rows from its top edge: 1 white, 0 black.
  std::vector<uint8_t> cells(int id, int &cellsPerSide) const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace morvik::track
