// One simulated robot: its body, wheels, encoders, odometry, battery and what it was last told.
// Geometry of a small round two-wheeled robot; wheel speed 1 on the radio is 10 encoder steps/s.
#pragma once

#include <array>
#include <cstdint>

#include "arena.h"
#include "command-slot.h"

namespace morvik::sim {

inline constexpr double kRobotRadius = 37.0;                         // mm
inline constexpr double kAxleLength = 53.0;                          // mm between the wheels
inline constexpr double kMmPerStep = kPi * 41.0 / 1000.0;            // 41 mm wheels, 1000 steps a turn
inline constexpr double kStepsPerSpeedUnit = 10.0;                   // steps/s per unit of radio speed
inline constexpr double kWheelAcceleration = 5000.0;                 // steps/s^2 the motors can reach
inline constexpr double kIdleDrainPerSecond = 1.0 / (3.0 * 3600.0);  // full to empty in 3 h idle
inline constexpr double kMotorDrainPerSecond = 1.0 / (1.5 * 3600.0); // extra at full wheel speed
inline constexpr double kChargePerSecond = 1.0 / (20.0 * 60.0);      // empty to full in 20 min

struct Robot {
  std::uint16_t address = 0;
  Vec2 pos{};
  double heading = 0.0; // radians

  // What the radio last said.
  std::int8_t leftCommand = 0, rightCommand = 0;
  std::uint8_t red = 0, green = 0, blue = 0, smallLeds = 0, flags0 = 0, flags1 = 0;

  // Motors: wheel speeds in steps/s, encoder counts as whole steps plus the fraction moved.
  double leftWheel = 0.0, rightWheel = 0.0;
  double leftSteps = 0.0, rightSteps = 0.0;
  double forwardAccel = 0.0, lateralAccel = 0.0; // mm/s^2, last step

  // Odometry: the robot's own estimate from its encoders, from where it was last calibrated.
  double odomX = 0.0, odomY = 0.0, odomTheta = 0.0;

  double battery = 0.78; // charge 0..1
  bool charging = false;
  bool sleeping = false;
  double sleepLeft = 0.0; // seconds
  int sensorCalibrations = 0;
  int odometryCalibrations = 0;

  std::uint8_t selector = 0;
  std::uint8_t tvRemoteCommand = 0;
  bool buttonPressed = false;
  std::array<int, 8> proxOffset{}; // uncalibrated bias of each proximity sensor
  int accOffsetX = 0, accOffsetY = 0;
  unsigned repliesGiven = 0; // drives the rotation of reply kinds

  // The last direction each integration took (angle, cosine, sine): a robot driving straight asks
  // for the same angle step after step, and its sine and cosine cost more than the rest of a step.
  struct Direction {
    double angle = 0.0, cos = 1.0, sin = 0.0;
  };
  Direction bodyDirection, odomDirection;
};

// A robot as it comes out of the box at `pos`, its biases and selector derived from its address.
Robot makeRobot(std::uint16_t address, Vec2 pos, double heading);

// Takes in one command slot addressed to the robot (asleep, it hears nothing).
void applyCommand(Robot &robot, const CommandSlot &command, double sleepSeconds);

// Moves wheels, body, encoders, odometry, battery and the sleep timer on by `dt` seconds,
// then keeps the body inside the walls.
void advanceRobot(Robot &robot, double dt);

} // namespace morvik::sim
