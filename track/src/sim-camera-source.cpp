// The simulator's overhead camera as a source, found at load time rather than linked in: the
// tracker must not make a program depend on the simulator, so it refers to the camera weakly. In
// a process that carries the simulator (libmorvik-link-sim, static or shared, also in a Python
// extension module loaded RTLD_LOCAL) the reference resolves; elsewhere "sim" is refused.
#include <chrono>
#include <thread>

#include <morvik-sim.h>

#include "frame-source.h"

#pragma weak morvikSimRenderCamera
#pragma weak morvikSimCameraDefaults
#pragma weak morvikSimNowUs

namespace morvik::track {

namespace {

class SimCameraSource final : public FrameSource {
public:
  SimCameraSource(const Config &config, const MarkerDetector &detector, const CameraRequest &request) {
    morvikSimCameraDefaults(&camera_);
    if (request.width > 0 && request.height > 0) {
      camera_.width = request.width;
      camera_.height = request.height;
    }
    camera_.robotTopMm = config.robotTopMm;
    periodUs_ = static_cast<int64_t>(1e6 / (request.fps > 0.0 ? request.fps : 30.0));
    // Every marker of the config drawn where it is: on its robot, or lying at its corner.
    bits_.reserve(config.robots.size() + config.corners.size());
    for (const RobotMarker &r : config.robots) {
      int cells = 0;
      bits_.push_back(detector.cells(r.marker, cells));
      markers_.push_back({r.address, 0.0, 0.0, 0.0, config.robotMarkerMm, -r.headingOffsetDeg, cells, nullptr});
    }
    for (const CornerMarker &c : config.corners) {
      int cells = 0;
      bits_.push_back(detector.cells(c.marker, cells));
      markers_.push_back({-1, c.xMm, c.yMm, c.heightMm, c.sizeMm, 90.0, cells, nullptr});
    }
    for (size_t i = 0; i < markers_.size(); ++i) {
      markers_[i].bits = bits_[i].data();
    }
    image_.create(camera_.height, camera_.width, CV_8UC1);
  }

  bool valid() const {
    return morvikSimRenderCamera(&camera_, markers_.data(), static_cast<int32_t>(markers_.size()), image_.data,
                                 static_cast<int32_t>(image_.step), nullptr) != -1;
  }

  ReadResult read(cv::Mat &grey, int64_t &timeUs) override {
    // A camera delivers at its rate; the rendering's own time counts towards the period.
    const auto next = lastStart_ + std::chrono::microseconds(periodUs_);
    std::this_thread::sleep_until(next);
    lastStart_ = std::chrono::steady_clock::now();
    const int rc = morvikSimRenderCamera(&camera_, markers_.data(), static_cast<int32_t>(markers_.size()),
                                         image_.data, static_cast<int32_t>(image_.step), &timeUs);
    if (rc != 0) {
      return ReadResult::Lost;
    }
    grey = image_;
    return ReadResult::Frame;
  }

  bool reopen() override { return morvikSimRenderCamera(&camera_, markers_.data(), 0, image_.data,
                                                        static_cast<int32_t>(image_.step), nullptr) == 0; }
  bool live() const override { return true; }
  int64_t nowUs() const override { return morvikSimNowUs(); }

private:
  MorvikSimCamera camera_{};
  std::vector<std::vector<uint8_t>> bits_;
  std::vector<MorvikSimMarker> markers_;
  cv::Mat image_;
  int64_t periodUs_;
  std::chrono::steady_clock::time_point lastStart_{};
};

} // namespace

std::unique_ptr<FrameSource> openSimCamera(const Config &config, const MarkerDetector &detector,
                                           const CameraRequest &request, std::string &error) {
  if (morvikSimRenderCamera == nullptr || morvikSimCameraDefaults == nullptr || morvikSimNowUs == nullptr) {
    error = "camera sim needs the simulator: use the -sim build";
    return nullptr;
  }
  if ((request.width > 0) != (request.height > 0) || request.width > 8192 || request.height > 8192 ||
      (request.width > 0 && (request.width < 16 || request.height < 16))) {
    error = "the simulator's camera takes --width and --height together, 16 to 8192 each";
    return nullptr;
  }
  auto camera = std::make_unique<SimCameraSource>(config, detector, request);
  if (!camera->valid()) {
    error = "the simulator's camera refused its settings";
    return nullptr;
  }
  return camera;
}

} // namespace morvik::track
