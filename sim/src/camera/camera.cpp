// The simulated overhead camera: the arena's true poses drawn as a camera over it would see them.
#include "morvik-sim.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <vector>

#include "camera-geometry.h"
#include "image-filters.h"
#include "scene.h"

namespace {

using namespace morvik::sim::camera;

// Set by morvikSimSetCameraPresent and read by morvikSimRenderCamera; atomic, so the two may run
// on different threads.
std::atomic<bool> cameraPresent{true};

// Grey levels of marker cells before brightness, blur and noise; a robot's disc is painted in
// kWhite too.
constexpr uint8_t kWhite = 225;
constexpr uint8_t kBlack = 25;
constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

// The limits keep the projection finite: a field of view of 180 degrees would have no usable focal
// length, and a tilt of 90 would level the centre ray with the floor. A blur sigma of at most 20
// holds the kernel to 121 weights.
bool valid(const MorvikSimCamera &c) {
  const auto finite = [](double v) { return std::isfinite(v); };
  return c.width >= 16 && c.width <= 8192 && c.height >= 16 && c.height <= 8192 && finite(c.centreXMm) &&
         finite(c.centreYMm) && finite(c.distanceMm) && finite(c.fieldOfViewDeg) && c.fieldOfViewDeg >= 1.0 &&
         c.fieldOfViewDeg <= 170.0 && finite(c.tiltDeg) && c.tiltDeg >= 0.0 && c.tiltDeg <= 80.0 &&
         finite(c.robotTopMm) && c.robotTopMm >= 0.0 && finite(c.blurSigmaPx) && c.blurSigmaPx >= 0.0 &&
         c.blurSigmaPx <= 20.0 && finite(c.noiseSigma) && c.noiseSigma >= 0.0 && finite(c.brightness) &&
         c.brightness >= 0.0 && c.brightness <= 1.0;
}

// The caller must supply cells * cells entries in bits; only the null pointer can be caught here.
bool valid(const MorvikSimMarker &m) {
  return m.bits != nullptr && m.cells >= 3 && m.cells <= 16 && std::isfinite(m.sizeMm) && m.sizeMm > 0.0 &&
         std::isfinite(m.headingDeg) && std::isfinite(m.xMm) && std::isfinite(m.yMm) && std::isfinite(m.heightMm);
}

// The pose comes as arguments, not from m, because a marker on a robot takes the robot's pose. The
// bits are copied into grey levels, so the shape needs nothing of m.bits afterwards.
Shape markerShape(const MorvikSimMarker &m, double x, double y, double z, double headingDeg) {
  Shape s{x, y, z, headingDeg * kDegToRad, m.sizeMm, false, m.cells, {}, 0};
  const auto count = static_cast<size_t>(m.cells * m.cells);
  s.levels.resize(count);
  for (size_t i = 0; i < count; ++i) {
    s.levels[i] = m.bits[i] != 0 ? kWhite : kBlack;
  }
  return s;
}

// The robots of the arena the host talks to, by address.
std::map<int32_t, MorvikSimRobot> arenaRobots() {
  const int opened = morvikSimOpenedBaseStation();
  // The station the host has opened wins; the selected one serves only while none is open.
  const int station = opened >= 0 ? opened : morvikSimSelectedBaseStation();
  std::vector<MorvikSimRobot> robots(128);
  int count = morvikSimGetRobotsOf(station, robots.data(), static_cast<int>(robots.size()));
  // A full buffer may hide further robots, so it doubles until a slot stays free: exactly 128
  // robots cause a second fetch with room for 256.
  while (count == static_cast<int>(robots.size())) {
    robots.resize(robots.size() * 2);
    count = morvikSimGetRobotsOf(station, robots.data(), static_cast<int>(robots.size()));
  }
  std::map<int32_t, MorvikSimRobot> byAddress;
  for (int i = 0; i < count; ++i) {
    byAddress[robots[static_cast<size_t>(i)].address] = robots[static_cast<size_t>(i)];
  }
  return byAddress;
}

} // namespace

// With no tilt, 2000 mm away and a 58 degree field, the view is about 2217 mm wide, or 1.15 mm per
// pixel.
void morvikSimCameraDefaults(MorvikSimCamera *camera) {
  if (camera == nullptr) {
    return;
  }
  *camera = MorvikSimCamera{1920, 1080, MORVIK_SIM_ARENA_CENTRE_X_MM, MORVIK_SIM_ARENA_CENTRE_Y_MM, 2000.0, 58.0,
                            0.0, 50.0, 0.0, 0.0, 1.0, 1};
}

void morvikSimSetCameraPresent(int present) { cameraPresent.store(present != 0); }

// Returns 0 when drawn, -1 for a bad argument and -2 while the camera is absent; both failures
// leave pixels and timeUs untouched. Rows start stride bytes apart, and only the first width bytes
// of each are written.
int morvikSimRenderCamera(const MorvikSimCamera *camera, const MorvikSimMarker *markers, int32_t markerCount,
                          uint8_t *pixels, int32_t stride, int64_t *timeUs) {
  if (camera == nullptr || !valid(*camera) || pixels == nullptr || stride < camera->width || markerCount < 0 ||
      (markers == nullptr && markerCount > 0)) {
    return -1;
  }
  // One bad marker refuses the whole image, before anything is drawn.
  for (int32_t i = 0; i < markerCount; ++i) {
    if (!valid(markers[i])) {
      return -1;
    }
  }
  if (!cameraPresent.load()) {
    return -2;
  }
  const MorvikSimCamera &c = *camera;
  // One instant: the poses and the time are taken together, before the drawing.
  const int64_t now = morvikSimNowUs();
  const std::map<int32_t, MorvikSimRobot> robots = arenaRobots();

  std::vector<Shape> shapes;
  for (const auto &[address, robot] : robots) {
    // The disc goes in before the robot's markers, which share its height and must end up on top.
    shapes.push_back({robot.x, robot.y, c.robotTopMm, 0.0, MORVIK_SIM_ROBOT_DIAMETER_MM, true, 0, {}, kWhite});
    for (int32_t i = 0; i < markerCount; ++i) {
      // Only the low 16 bits count: a marker for 65541 (0x10005) sits on robot 5. Negative
      // addresses mark markers lying free, handled below.
      if (markers[i].robotAddress >= 0 && (markers[i].robotAddress & 0xFFFF) == address) {
        shapes.push_back(markerShape(markers[i], robot.x, robot.y, c.robotTopMm, robot.headingDeg + markers[i].headingDeg));
      }
    }
  }
  for (int32_t i = 0; i < markerCount; ++i) {
    const MorvikSimMarker &m = markers[i];
    if (m.robotAddress >= 0) {
      continue;
    }
    // The white plate it lies on: a single white cell one marker cell wider on each side.
    const uint8_t white = 1;
    // A 60 mm marker of 6 cells gets a plate of 60 * 8 / 6 = 80 mm, a margin of 10 mm all round.
    MorvikSimMarker plate{-1, m.xMm, m.yMm, m.heightMm, m.sizeMm * (m.cells + 2) / m.cells, m.headingDeg, 1, &white};
    shapes.push_back(markerShape(plate, m.xMm, m.yMm, m.heightMm, m.headingDeg));
    shapes.push_back(markerShape(m, m.xMm, m.yMm, m.heightMm, m.headingDeg));
  }
  // Painted from the lowest plane up; stable, so a robot's marker follows its plate.
  std::stable_sort(shapes.begin(), shapes.end(), [](const Shape &a, const Shape &b) { return a.z < b.z; });

  const PinholeCamera pinhole(c);
  std::vector<float> image(static_cast<size_t>(c.width) * static_cast<size_t>(c.height));
  paintFloor(pinhole, c.width, c.height, image);
  for (const Shape &s : shapes) {
    paintShape(pinhole, c.width, c.height, s, image);
  }
  // Blur comes before noise, so the noise stays sharp from pixel to pixel.
  gaussianBlur(image, c.width, c.height, c.blurSigmaPx);
  toGreyBytes(image, c.width, c.height, c.brightness, c.noiseSigma, c.noiseSeed, pixels, stride);
  if (timeUs != nullptr) {
    *timeUs = now;
  }
  return 0;
}
