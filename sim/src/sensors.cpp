/*
 * Computes each reading afresh from the robot's pose, flags and last motion, then adds noise.
 * Proximity sensors cast rays from the rim through Surroundings, ground sensors sample floor and
 * light at points under the front, and the accelerometer and battery use what advanceRobot left in
 * the robot. Since readings draw from one generator, repeating a run exactly needs the same reads
 * in the same order.
 */
#include "sensors.h"

#include <algorithm>
#include <cmath>

namespace morvik::sim {

namespace {

constexpr double kProxDeg[kProxSensors] = {-15, -45, -90, -150, 150, 90, 45, 15};
constexpr double kProxPeak = 1000.0;  // counts at contact
constexpr double kProxFalloff = 12.0; // mm for the reading to fall by e
constexpr double kConeDeg = 12.0;     // side rays of the sensor's cone
constexpr double kConeWeight = 0.6;
// Millimetres ahead of the centre, just inside the 37 mm rim.
constexpr double kGroundForward = 33.0;
constexpr double kGroundLeft[kGroundSensors] = {12.0, 4.0, -4.0, -12.0};
constexpr double kGravity = 9810.0; // mm/s^2

int jitter(Noise &noise, int from, int to) {
  return std::uniform_int_distribution<int>(from, to)(noise);
}

bool lit(const Robot &robot, int sensor) {
  const bool back = sensor == 3 || sensor == 4;
  return (robot.flags0 & (back ? kFlagBackIr : kFlagFrontIr)) != 0;
}

double sensorAngle(const Robot &robot, int sensor) {
  return robot.heading + degToRad(kProxDeg[sensor]);
}
Vec2 sensorPoint(const Robot &robot, int sensor) {
  return robot.pos + kRobotRadius * unitAt(sensorAngle(robot, sensor));
}

Vec2 groundPoint(const Robot &robot, int sensor) {
  const Vec2 ahead = unitAt(robot.heading);
  // The heading turned a quarter counter-clockwise. Facing along x, left is (0, 1), so ground
  // sensor 0 sits at (33, 12) from the centre.
  const Vec2 left{-ahead.y, ahead.x};
  return robot.pos + kGroundForward * ahead + kGroundLeft[sensor] * left;
}

int clampReading(double v) {
  return static_cast<int>(std::clamp(v, 0.0, 4095.0));
}

} // namespace

int proximity(const Robot &robot, int sensor, const Surroundings &around, Noise &noise) {
  double reflected = 0.0;
  if (lit(robot, sensor)) {
    const Vec2 from = sensorPoint(robot, sensor);
    const double a = sensorAngle(robot, sensor);
    for (double side : {-kConeDeg, 0.0, kConeDeg}) {
      const double d = around.obstacleDistance(from, unitAt(a + degToRad(side)));
      const double weight = side == 0.0 ? 1.0 : kConeWeight;
      // The strongest ray wins and the rays are not added, so reflection stays within the peak. At
      // 12 mm the middle ray gives about 368; a side ray gives at most 600.
      reflected = std::max(reflected, weight * kProxPeak * std::exp(-d / kProxFalloff));
    }
  }
  return clampReading(reflected + robot.proxOffset[sensor] + jitter(noise, 0, 3));
}

int proximityAmbient(const Robot &robot, int sensor, const Surroundings &around, Noise &noise) {
  const Vec2 from = sensorPoint(robot, sensor);
  const Vec2 dir = unitAt(sensorAngle(robot, sensor));
  // Maps a dot product from -1 to 1 onto 0 to 1, so a sensor side-on to the lamp gets half.
  const double facing = 0.5 + 0.5 * dot(dir, towardsLamp(from));
  // An obstacle 20 mm away gives a shade of 0.5, which lets 65% of the lamp's light through; at
  // contact 30% is left.
  const double shade = std::min(1.0, around.obstacleDistance(from, dir) / 40.0);
  // Neither the emitter flags nor proxOffset enter here, so calibration leaves ambient readings
  // alone.
  return clampReading(150.0 + 3000.0 * lightAt(from) * facing * (0.3 + 0.7 * shade) + jitter(noise, 0, 5));
}

int ground(const Robot &robot, int sensor, Noise &noise) {
  return clampReading(40.0 + 960.0 * floorReflectance(groundPoint(robot, sensor)) + jitter(noise, 0, 4));
}

int groundAmbient(const Robot &robot, int sensor, Noise &noise) {
  return clampReading(20.0 + 300.0 * lightAt(groundPoint(robot, sensor)) + jitter(noise, 0, 3));
}

int accelerationX(const Robot &robot, Noise &noise) {
  return static_cast<int>(std::lround(robot.lateralAccel / kGravity * kCountsPerG)) + robot.accOffsetX +
         jitter(noise, -2, 2);
}

// Steady driving shows only bias and noise. Both wheels speeding up at their limit give about 644
// mm/s^2, or 17 counts.
int accelerationY(const Robot &robot, Noise &noise) {
  return static_cast<int>(std::lround(robot.forwardAccel / kGravity * kCountsPerG)) + robot.accOffsetY +
         jitter(noise, -2, 2);
}

int accelerationZ(const Robot &, Noise &noise) {
  return static_cast<int>(kCountsPerG) + jitter(noise, -2, 2);
}

int batteryAdc(const Robot &robot, Noise &noise) {
  if (robot.battery >= 1.0) {
    return kBatteryFullAdc;
  }
  const double adc =
      kBatteryEmptyAdc + robot.battery * (kBatteryFullAdc - kBatteryEmptyAdc) + jitter(noise, -1, 1);
  // Noise cannot make a battery look full: below full charge the result stops at 933, and half
  // charge reads about 857.
  return std::clamp(static_cast<int>(std::lround(adc)), kBatteryEmptyAdc, kBatteryFullAdc - 1);
}

} // namespace morvik::sim
