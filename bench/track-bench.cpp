#include "track-bench.h"

#include <morvik-sim.h>
#include <morvik-track.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/aruco.hpp>

#include "bench-stats.h"

namespace morvik::bench {

namespace {

constexpr int kRobots = 100;
constexpr int kFrames = 24;

std::string config() {
  std::ostringstream out;
  out << R"({"dictionary": "5X5_250", "robot_marker_mm": 35, "robot_top_mm": 50, "corners": [)";
  const double corners[4][2] = {{-45, -45}, {1045, -45}, {-45, 1045}, {1045, 1045}};
  for (int i = 0; i < 4; ++i) {
    out << (i ? "," : "") << R"({"marker": )" << 200 + i << R"(, "x_mm": )" << corners[i][0] << R"(, "y_mm": )"
        << corners[i][1] << R"(, "size_mm": 60, "height_mm": 50})";
  }
  out << R"(], "robots": [)";
  for (int i = 0; i < kRobots; ++i) {
    out << (i ? "," : "") << R"({"marker": )" << i << R"(, "address": )" << 3000 + i << "}";
  }
  out << "]}";
  return out.str();
}

void placeRobots(double shiftMm) {
  for (int i = 0; i < kRobots; ++i) {
    morvikSimPlaceRobot(3000 + i, 50.0 + (i % 10) * 100.0 + shiftMm, 50.0 + (i / 10) * 100.0, -177.0 + 37.3 * i + shiftMm);
  }
}

std::vector<std::vector<uint8_t>> renderFrames(std::vector<double> &renderMs) {
  const cv::Ptr<cv::aruco::Dictionary> dictionary = cv::aruco::getPredefinedDictionary(cv::aruco::DICT_5X5_250);
  const int cells = dictionary->markerSize + 2;
  std::vector<std::vector<uint8_t>> bits;
  std::vector<MorvikSimMarker> markers;
  const auto add = [&](int32_t address, int id, double x, double y, double size, double heading) {
    cv::Mat image;
    cv::aruco::drawMarker(dictionary, id, cells, image, 1);
    bits.emplace_back(image.data, image.data + cells * cells);
    markers.push_back({address, x, y, 50.0, size, heading, cells, nullptr});
  };
  for (int i = 0; i < kRobots; ++i) {
    add(3000 + i, i, 0, 0, 35.0, 0.0);
  }
  add(-1, 200, -45, -45, 60.0, 90.0);
  add(-1, 201, 1045, -45, 60.0, 90.0);
  add(-1, 202, -45, 1045, 60.0, 90.0);
  add(-1, 203, 1045, 1045, 60.0, 90.0);
  for (size_t i = 0; i < markers.size(); ++i) {
    markers[i].bits = bits[i].data();
  }
  MorvikSimCamera camera;
  morvikSimCameraDefaults(&camera);
  std::vector<std::vector<uint8_t>> frames;
  for (int f = 0; f < kFrames; ++f) {
    placeRobots(f * 1.5);
    frames.emplace_back(static_cast<size_t>(camera.width) * static_cast<size_t>(camera.height));
    const auto start = std::chrono::steady_clock::now();
    morvikSimRenderCamera(&camera, markers.data(), static_cast<int32_t>(markers.size()), frames.back().data(),
                          camera.width, nullptr);
    renderMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return frames;
}

void framesOn(int threads, const std::vector<std::vector<uint8_t>> &frames, double seconds) {
  const std::string text = config();
  MorvikTrackOptions options;
  morvikTrackDefaultOptions(&options);
  options.configText = text.c_str();
  options.threads = threads;
  if (morvikTrackOpen(&options, nullptr, 0) != MORVIK_TRACK_OK) {
    std::printf("  cannot open the tracker\n");
    return;
  }
  std::vector<double> ms;
  int64_t seen = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (int64_t n = 0; n < kFrames || std::chrono::steady_clock::now() < end; ++n) {
    // Forth and back through the clip, so that the robots move on smoothly (no jump to hold back).
    const int64_t step = n % (2 * kFrames);
    const auto &frame = frames[static_cast<size_t>(step < kFrames ? step : 2 * kFrames - 1 - step)];
    const auto start = std::chrono::steady_clock::now();
    morvikTrackProcessFrame(frame.data(), 1920, 1080, 1920, n * 33'333);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    MorvikTrackStats stats{};
    morvikTrackGetStats(&stats);
    seen += stats.robotsSeen;
  }
  morvikTrackClose();
  const Summary s = summarize(ms);
  std::printf("  %-10s %6.1f ms median, p99 %6.1f ms, %zu frames, %5.1f %% of the robots found\n",
              threads == 1 ? "one core" : "all cores", s.median, s.p99, s.count,
              100.0 * static_cast<double>(seen) / static_cast<double>(s.count * kRobots));
}

// The age a new pose has when a reader first sees it: capture to morvikTrackGetPose().
void latency(double seconds) {
  placeRobots(0.0);
  const std::string text = config();
  MorvikTrackOptions options;
  morvikTrackDefaultOptions(&options);
  options.configText = text.c_str();
  options.camera = "sim";
  options.fps = 30.0;
  if (morvikTrackOpen(&options, nullptr, 0) != MORVIK_TRACK_OK) {
    std::printf("  cannot open the simulator's camera\n");
    return;
  }
  std::vector<double> ms;
  int64_t previousFrame = -1;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    int64_t age = 0;
    const int64_t now = morvikSimNowUs();
    if (morvikTrackGetPose(3000, nullptr, nullptr, nullptr, &age) == 0) {
      const int64_t frameTime = now - age;
      if (previousFrame >= 0 && frameTime > previousFrame + 1000) {
        ms.push_back(static_cast<double>(age) / 1000.0);
      }
      if (frameTime > previousFrame + 1000) {
        previousFrame = frameTime;
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  morvikTrackClose();
  const Summary s = summarize(ms);
  std::printf("  capture to morvikTrackGetPose: %.1f ms median, p99 %.1f ms, max %.1f ms over %zu frames"
              " (the simulator's rendering of the frame included)\n",
              s.median, s.p99, s.max, s.count);
}

} // namespace

void runTrackBench(double seconds) {
  std::printf("Camera tracker, 1920x1080, %d robots with 35 mm markers:\n", kRobots);
  morvikSimReset();
  std::vector<double> renderMs;
  const auto frames = renderFrames(renderMs);
  std::printf("  the simulator renders a frame in %.1f ms (median)\n", summarize(renderMs).median);
  framesOn(1, frames, seconds / 3.0);
  framesOn(0, frames, seconds / 3.0);
  std::printf("  (%u cores)\n", std::thread::hardware_concurrency());
  latency(seconds / 3.0);
}

} // namespace morvik::bench
