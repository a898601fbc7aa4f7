// From image points to arena points on the plane of the robots' top plates, tied to the arena by
// the corner markers seen in a frame.
#pragma once

#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "config.h"
#include "marker-detector.h"

namespace morvik::track {

struct CornerSighting {
  const CornerMarker *corner;
  const DetectedMarker *marker;
};

class ArenaPlane {
public:
  // Corners at the robots' height give the plane's homography directly; corners at two or more
  // heights give the camera's projection, and from it the homography of the robots' plane. Nothing
  // when fewer than two corners are seen or they fix no plane.
  static std::optional<ArenaPlane> fromCorners(const std::vector<CornerSighting> &seen, double robotTopMm);

  cv::Point2d toArena(const cv::Point2f &image) const;

private:
  explicit ArenaPlane(const cv::Matx33d &imageToArena) : imageToArena_(imageToArena) {}
  cv::Matx33d imageToArena_;
};

} // namespace morvik::track
