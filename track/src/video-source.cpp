// A video file through OpenCV's FFmpeg backend, frame by frame as fast as it decodes.
#include <cmath>
#include <cstdlib>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "frame-source.h"

namespace morvik::track {

namespace {

class VideoSource final : public FrameSource {
public:
  bool open(const std::string &path, std::string &error) {
    // A damaged clip makes FFmpeg write a line per bad packet; the tracker says what matters once.
    // Left as it is when the user asked for a level.
    setenv("OPENCV_FFMPEG_LOGLEVEL", "-8", 0);
    if (!capture_.open(path, cv::CAP_FFMPEG) || !capture_.isOpened()) {
      error = "not a video OpenCV can read: " + path;
      return false;
    }
    fps_ = capture_.get(cv::CAP_PROP_FPS);
    announced_ = static_cast<int64_t>(capture_.get(cv::CAP_PROP_FRAME_COUNT));
    // A file that opens but gives no frame is no video either.
    if (!capture_.read(first_) || first_.empty()) {
      error = "no frame in video " + path;
      return false;
    }
    return true;
  }

  ReadResult read(cv::Mat &grey, int64_t &timeUs) override {
    cv::Mat frame;
    if (!first_.empty()) {
      frame = first_;
      first_ = cv::Mat();
    } else if (!capture_.read(frame) || frame.empty()) {
      // The container's count may be an estimate from its duration: one frame short is its end.
      return announced_ > 0 && read_ + 1 < announced_ ? ReadResult::EndedEarly : ReadResult::Ended;
    }
    // The clip's own clock: frame number over its rate (the container's stamps when it has none).
    timeUs = fps_ > 0.0 ? static_cast<int64_t>(std::llround(static_cast<double>(read_) * 1e6 / fps_))
                        : static_cast<int64_t>(capture_.get(cv::CAP_PROP_POS_MSEC) * 1000.0);
    ++read_;
    if (frame.channels() == 1) {
      grey = frame;
    } else {
      cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    }
    return ReadResult::Frame;
  }

  bool reopen() override { return false; }
  bool live() const override { return false; }
  int64_t nowUs() const override { return 0; }

private:
  cv::VideoCapture capture_;
  cv::Mat first_;
  double fps_ = 0.0;
  int64_t announced_ = 0;
  int64_t read_ = 0;
};

} // namespace

std::unique_ptr<FrameSource> openVideo(const std::string &path, std::string &error) {
  auto video = std::make_unique<VideoSource>();
  if (!video->open(path, error)) {
    return nullptr;
  }
  return video;
}

} // namespace morvik::track
