/*
 * Turns decoded radio slots into motion, one robot at a time. applyCommand only stores what was
 * asked, such as wheel speeds, lights and flags; advanceRobot later turns the stored speeds into
 * wheel motion, then pose, odometry, accelerations and battery charge. The two meet only in the
 * Robot fields, so a command moves nothing until time advances. Sleep entered by a command is
 * counted down and ended by advancing time.
 */
#include "robot.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace morvik::sim {

namespace {

// Stops exactly at the target, so a wheel never overshoots and swings around its commanded speed.
double approach(double current, double target, double maxChange) {
  if (target > current) {
    return std::min(target, current + maxChange);
  }
  return std::max(target, current - maxChange);
}

bool risen(std::uint8_t before, std::uint8_t now, std::uint8_t mask) {
  return (before & mask) == 0 && (now & mask) != 0;
}

} // namespace

Robot makeRobot(std::uint16_t address, Vec2 pos, double heading) {
  Robot r;
  r.address = address;
  r.pos = pos;
  r.heading = wrapAngle(heading);
  // Small per-robot differences, repeatable for one address.
  unsigned h = address * 2654435761u;
  for (int &offset : r.proxOffset) {
    h = h * 1103515245u + 12345u;
    // Gives a bias of 5 to 34 counts; the accelerometer offsets below span -4 to 4.
    offset = 5 + static_cast<int>((h >> 16) % 30);
  }
  r.accOffsetX = static_cast<int>((h >> 8) % 9) - 4;
  r.accOffsetY = static_cast<int>((h >> 20) % 9) - 4;
  r.selector = static_cast<std::uint8_t>(address % 16);
  return r;
}

void applyCommand(Robot &robot, const CommandSlot &command, double sleepSeconds) {
  if (robot.sleeping) {
    return;
  }
  if (command.sleep) {
    robot.sleeping = true;
    robot.sleepLeft = sleepSeconds;
    robot.leftCommand = robot.rightCommand = 0;
    // Remembers the flags without acting on them, so a calibrate bit sent along with sleep and
    // still set after waking is no new request.
    robot.flags0 = command.flags0;
    return;
  }
  // The library repeats a request in a few packets; the robot acts once per request.
  if (risen(robot.flags0, command.flags0, kFlagCalibrate)) {
    robot.sensorCalibrations++;
    robot.proxOffset.fill(0);
    robot.accOffsetX = robot.accOffsetY = 0;
  }
  if (risen(robot.flags1, command.flags1, kFlagOdometryCalibrate)) {
    robot.odometryCalibrations++;
    robot.odomX = robot.odomY = robot.odomTheta = 0.0;
  }
  robot.red = command.red;
  robot.green = command.green;
  robot.blue = command.blue;
  robot.smallLeds = command.smallLeds;
  // Stored only after both edge tests, which need the previous flags; a bit must be seen clear
  // before it can trigger again.
  robot.flags0 = command.flags0;
  robot.flags1 = command.flags1;
  robot.leftCommand = command.leftSpeed;
  robot.rightCommand = command.rightSpeed;
}

namespace {

// `last` pointed at `angle`: the same values as computing them afresh (compared bit for bit, so
// that -0 and +0, whose sines differ in sign, are told apart).
const Robot::Direction &towards(Robot::Direction &last, double angle) {
  if (std::bit_cast<std::uint64_t>(angle) != std::bit_cast<std::uint64_t>(last.angle)) {
    last = {angle, std::cos(angle), std::sin(angle)};
  }
  return last;
}

} // namespace

void advanceRobot(Robot &robot, double dt) {
  if (robot.sleeping) {
    robot.sleepLeft -= dt;
    if (robot.sleepLeft <= 0.0) {
      robot.sleeping = false;
      robot.sleepLeft = 0.0;
    }
  }
  const double leftTarget = robot.sleeping ? 0.0 : robot.leftCommand * kStepsPerSpeedUnit;
  const double rightTarget = robot.sleeping ? 0.0 : robot.rightCommand * kStepsPerSpeedUnit;
  const double forwardBefore = (robot.leftWheel + robot.rightWheel) / 2.0 * kMmPerStep;
  // Speed 100 means 1000 steps/s; with dt 0.01 a wheel gains at most 50 per call, so it gets there
  // from rest in 20 calls.
  robot.leftWheel = approach(robot.leftWheel, leftTarget, kWheelAcceleration * dt);
  robot.rightWheel = approach(robot.rightWheel, rightTarget, kWheelAcceleration * dt);

  const double dl = robot.leftWheel * dt;
  const double dr = robot.rightWheel * dt;
  robot.leftSteps += dl;
  robot.rightSteps += dr;
  const double ds = (dl + dr) / 2.0 * kMmPerStep;
  // Positive when the right wheel moves further, a counter-clockwise turn.
  const double dTheta = (dr - dl) * kMmPerStep / kAxleLength;

  // Midpoint integration for the body and for the robot's own odometry alike; only the body
  // meets the walls, so odometry drifts from the truth when the robot pushes against one.
  const Robot::Direction &body = towards(robot.bodyDirection, robot.heading + dTheta / 2.0);
  robot.pos = robot.pos + ds * Vec2{body.cos, body.sin};
  robot.heading = wrapAngle(robot.heading + dTheta);
  const Robot::Direction &odom = towards(robot.odomDirection, robot.odomTheta + dTheta / 2.0);
  robot.odomX += ds * odom.cos;
  robot.odomY += ds * odom.sin;
  robot.odomTheta = wrapAngle(robot.odomTheta + dTheta);
  robot.pos.x = std::clamp(robot.pos.x, kRobotRadius, kArenaSize - kRobotRadius);
  robot.pos.y = std::clamp(robot.pos.y, kRobotRadius, kArenaSize - kRobotRadius);

  const double forwardNow = (robot.leftWheel + robot.rightWheel) / 2.0 * kMmPerStep;
  // With a zero dt the last accelerations stay, avoiding a division by zero.
  if (dt > 0.0) {
    robot.forwardAccel = (forwardNow - forwardBefore) / dt;
    robot.lateralAccel = forwardNow * (dTheta / dt);
  }

  robot.charging = onCharger(robot.pos);
  // 1.0 with both wheels at speed 127 in either direction; idle and motor drain then add up to
  // 1/3600 per second, emptying a full battery in one hour.
  const double effort =
      (std::abs(robot.leftWheel) + std::abs(robot.rightWheel)) / (2.0 * 127.0 * kStepsPerSpeedUnit);
  double change = -(kIdleDrainPerSecond + kMotorDrainPerSecond * effort) * dt;
  if (robot.charging) {
    change += kChargePerSecond * dt;
  }
  robot.battery = std::clamp(robot.battery + change, 0.0, 1.0);
}

} // namespace morvik::sim
