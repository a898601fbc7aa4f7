// The tracker's config: the marker dictionary, the corner markers and the robots' table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvik::track {

struct CornerMarker {
  int marker;
  double xMm, yMm, sizeMm, heightMm;
};

struct RobotMarker {
  int marker;
  int32_t address;
  double headingOffsetDeg;
};

struct Config {
  std::string dictionary; // as given
  int dictionaryId;       // OpenCV's predefined dictionary number
  double robotMarkerMm;
  double robotTopMm;
  double maxSpeedMmPerS;
  std::vector<CornerMarker> corners;
  std::vector<RobotMarker> robots;
};

// Parses and checks a config; on refusal, error holds one line naming what is wrong.
std::optional<Config> parseConfig(const std::string &json, std::string &error);

} // namespace morvik::track
