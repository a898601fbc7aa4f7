// The sensors of a simulated robot, each read on demand from where it is and what is around it.
//
// Proximity sensors (IR, on the rim, angle from straight ahead, counter-clockwise positive):
//   0: -15 deg (front, right of centre)   7: +15 deg (front, left of centre)
//   1: -45 deg (front right)              6: +45 deg (front left)
//   2: -90 deg (right)                    5: +90 deg (left)
//   3: -150 deg (back right)              4: +150 deg (back left)
// The front emitters light sensors 0, 1, 2, 5, 6 and 7, the back emitter sensors 3 and 4; an unlit
// sensor reads only its own small bias and noise. Lit, the reading grows to about 1000 at contact
// with a wall or another robot and falls to a few counts at 60 mm.
// Ground sensors look down at the front of the robot, 0 leftmost to 3 rightmost: about 1000 on the
// white floor, about 120 on the ring line, about 470 on the charger pad.
// Accelerometer: 256 counts per g; X sideways (centripetal), Y along the heading, Z up.
#pragma once

#include <cstdint>
#include <random>

#include "arena.h"
#include "robot.h"

namespace morvik::sim {

inline constexpr int kProxSensors = 8;
inline constexpr int kGroundSensors = 4;
inline constexpr double kCountsPerG = 256.0;

// What is around the robot being read: the distance from `origin` along the unit vector `dir` to
// the first wall or other robot.
class Surroundings {
public:
  virtual double obstacleDistance(Vec2 origin, Vec2 dir) const = 0;

protected:
  ~Surroundings() = default;
};

using Noise = std::mt19937;

int proximity(const Robot &robot, int sensor, const Surroundings &around, Noise &noise);
int proximityAmbient(const Robot &robot, int sensor, const Surroundings &around, Noise &noise);
int ground(const Robot &robot, int sensor, Noise &noise);
int groundAmbient(const Robot &robot, int sensor, Noise &noise);
int accelerationX(const Robot &robot, Noise &noise);
int accelerationY(const Robot &robot, Noise &noise);
int accelerationZ(const Robot &robot, Noise &noise);
// The robot's battery measurement in ADC counts, from empty to full.
inline constexpr int kBatteryEmptyAdc = 780;
inline constexpr int kBatteryFullAdc = 934;
int batteryAdc(const Robot &robot, Noise &noise);

} // namespace morvik::sim
