/*
 * Looks up OpenCV's dictionary numbers by name, finds markers in grey images and gives a marker's
 * pattern as a grid of cells. detect() and cells() share the dictionary held in Impl, so an id
 * means the same marker in both. Impl also keeps the marker module's types out of the header, so
 * users of the class do not depend on them.
 */
#include "marker-detector.h"

#include <algorithm>
#include <cctype>
#include <map>

#include <opencv2/aruco.hpp>

namespace morvik::track {

namespace {

// The lambda takes unsigned char because toupper() is undefined for negative values, which a plain
// char may hold.
std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

const std::map<std::string, int> &dictionaries() {
  using namespace cv::aruco;
  // Keys are in upper case and without "DICT_", the form dictionaryByName() reduces a name to; a
  // key in any other form would never match.
  static const std::map<std::string, int> names{
      {"4X4_50", DICT_4X4_50},           {"4X4_100", DICT_4X4_100},
      {"4X4_250", DICT_4X4_250},         {"4X4_1000", DICT_4X4_1000},
      {"5X5_50", DICT_5X5_50},           {"5X5_100", DICT_5X5_100},
      {"5X5_250", DICT_5X5_250},         {"5X5_1000", DICT_5X5_1000},
      {"6X6_50", DICT_6X6_50},           {"6X6_100", DICT_6X6_100},
      {"6X6_250", DICT_6X6_250},         {"6X6_1000", DICT_6X6_1000},
      {"7X7_50", DICT_7X7_50},           {"7X7_100", DICT_7X7_100},
      {"7X7_250", DICT_7X7_250},         {"7X7_1000", DICT_7X7_1000},
      {"ARUCO_ORIGINAL", DICT_ARUCO_ORIGINAL}, {"APRILTAG_16H5", DICT_APRILTAG_16h5},
      {"APRILTAG_25H9", DICT_APRILTAG_25h9},   {"APRILTAG_36H10", DICT_APRILTAG_36h10},
      {"APRILTAG_36H11", DICT_APRILTAG_36h11}};
  return names;
}

} // namespace

std::optional<int> dictionaryByName(const std::string &name) {
  std::string key = upper(name);
  // The prefix is tested after the change of case, so "dict_5x5_250" also ends up as "5X5_250".
  if (key.rfind("DICT_", 0) == 0) {
    key = key.substr(5);
  }
  const auto it = dictionaries().find(key);
  if (it == dictionaries().end()) {
    return std::nullopt;
  }
  return it->second;
}

int dictionarySize(int dictionaryId) {
  // bytesList has one row per marker, so "5X5_250" gives 250 and valid ids run from 0 to 249.
  return cv::aruco::getPredefinedDictionary(dictionaryId)->bytesList.rows;
}

struct MarkerDetector::Impl {
  cv::Ptr<cv::aruco::Dictionary> dictionary;
  cv::Ptr<cv::aruco::DetectorParameters> parameters;
};

MarkerDetector::MarkerDetector(int dictionaryId) : impl_(std::make_unique<Impl>()) {
  impl_->dictionary = cv::aruco::getPredefinedDictionary(dictionaryId);
  impl_->parameters = cv::aruco::DetectorParameters::create();
  // Contour refinement: the sub-pixel one moves the corners of small markers the wrong way.
  impl_->parameters->cornerRefinementMethod = cv::aruco::CORNER_REFINE_CONTOUR;
}

// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
MarkerDetector::~MarkerDetector() = default;

std::vector<DetectedMarker> MarkerDetector::detect(const cv::Mat &grey) const {
  std::vector<std::vector<cv::Point2f>> corners;
  std::vector<int> ids;
  // corners[i] belongs to ids[i] and holds four points, which the copy below relies on. With no
  // markers both lists are empty, and so is the result.
  cv::aruco::detectMarkers(grey, impl_->dictionary, corners, ids, impl_->parameters);
  std::vector<DetectedMarker> found;
  found.reserve(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    DetectedMarker m{ids[i], {}};
    std::copy_n(corners[i].begin(), 4, m.corners.begin());
    found.push_back(m);
  }
  return found;
}

std::vector<uint8_t> MarkerDetector::cells(int id, int &cellsPerSide) const {
  // One border cell on each side is added to the data cells: a 5X5 marker has 7 cells a side and
  // 49 values.
  cellsPerSide = impl_->dictionary->markerSize + 2;
  cv::Mat image;
  // The image is as many pixels wide as the marker has cells, so each pixel is one cell and needs
  // no sampling.
  cv::aruco::drawMarker(impl_->dictionary, id, cellsPerSide, image, 1);
  std::vector<uint8_t> out(static_cast<size_t>(cellsPerSide * cellsPerSide));
  for (int r = 0; r < cellsPerSide; ++r) {
    for (int c = 0; c < cellsPerSide; ++c) {
      out[static_cast<size_t>(r * cellsPerSide + c)] = image.at<uint8_t>(r, c) > 127 ? 1 : 0;
    }
  }
  return out;
}

} // namespace morvik::track
