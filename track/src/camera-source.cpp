// A V4L2 camera through OpenCV's capture, opened again when it comes back after going away.
#include <chrono>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "frame-source.h"

namespace morvik::track {

// The steady clock does not jump when the system's time is set, so ages taken from it stay right.
// Its zero is arbitrary: compare these times only with each other.
int64_t steadyNowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

namespace {

class CameraSource final : public FrameSource {
public:
  CameraSource(std::string device, CameraRequest request) : device_(std::move(device)), request_(request) {}

  bool open() {
    capture_.open(device_, cv::CAP_V4L2);
    if (!capture_.isOpened()) {
      return false;
    }
    // A width without a height asks for nothing. The results of set() are not checked, so a camera
    // that keeps another size or rate still counts as open.
    if (request_.width > 0 && request_.height > 0) {
      capture_.set(cv::CAP_PROP_FRAME_WIDTH, request_.width);
      capture_.set(cv::CAP_PROP_FRAME_HEIGHT, request_.height);
    }
    if (request_.fps > 0.0) {
      capture_.set(cv::CAP_PROP_FPS, request_.fps);
    }
    return true;
  }

  ReadResult read(cv::Mat &grey, int64_t &timeUs) override {
    // A failed read lets the device go, so later reads return Lost at once until reopen()
    // succeeds.
    if (!capture_.isOpened() || !capture_.read(frame_) || frame_.empty()) {
      capture_.release();
      return ReadResult::Lost;
    }
    timeUs = steadyNowUs();
    if (frame_.channels() == 1) {
      // This shares frame_'s pixels rather than copying them, so the next read may overwrite grey:
      // clone it to keep it longer.
      grey = frame_;
    } else {
      cv::cvtColor(frame_, grey, cv::COLOR_BGR2GRAY);
    }
    return ReadResult::Frame;
  }

  bool reopen() override { return open(); }
  bool live() const override { return true; }
  int64_t nowUs() const override { return steadyNowUs(); }

private:
  std::string device_;
  CameraRequest request_;
  cv::VideoCapture capture_;
  cv::Mat frame_;
};

} // namespace

std::unique_ptr<FrameSource> openCamera(const std::string &device, const CameraRequest &request, std::string &error) {
  auto camera = std::make_unique<CameraSource>(device, request);
  if (!camera->open()) {
    error = "cannot open camera " + device;
    return nullptr;
  }
  return camera;
}

} // namespace morvik::track
