// Where frames come from: a camera, a video file or the simulator's camera. Each gives grey frames
// with their time; a camera may go away and come back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "marker-detector.h"
#include "config.h"

namespace morvik::track {

enum class ReadResult { Frame, Lost, Ended, EndedEarly };

class FrameSource {
public:
  virtual ~FrameSource() = default;
  // Blocks for the next frame (a camera paces itself); grey is CV_8UC1.
  virtual ReadResult read(cv::Mat &grey, int64_t &timeUs) = 0;
  // After Lost: tries to open the device again; true when it is back.
  virtual bool reopen() = 0;
  // The clock the ages are taken on; a video's is its newest frame's time (nullopt).
  virtual bool live() const = 0;
  virtual int64_t nowUs() const = 0;
};

struct CameraRequest {
  int width = 0, height = 0;
  double fps = 0.0;
};

// Each returns nullptr with error set to one line when the source cannot be opened.
std::unique_ptr<FrameSource> openCamera(const std::string &device, const CameraRequest &request, std::string &error);
std::unique_ptr<FrameSource> openVideo(const std::string &path, std::string &error);
std::unique_ptr<FrameSource> openSimCamera(const Config &config, const MarkerDetector &detector,
                                           const CameraRequest &request, std::string &error);

int64_t steadyNowUs();

} // namespace morvik::track
