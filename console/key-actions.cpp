/*
 * Turns each key action into a change of the console state, a library call, or both. Movement,
 * speed and LED actions only store values and send nothing themselves, while toggles,
 * calibrations, the reset and the halt call the library for robAddress, which must be set by then.
 * Movement copies current_speed at the moment of the key, so a later speed step reaches the wheel
 * speeds only with the next movement key.
 */
#include "key-actions.h"

#include "console-state.h"

#include <morvik-link.h>

namespace {

constexpr int speedStep = 5;
constexpr int maxSpeed = 100;
constexpr int maxLed = 100;
// 200 ms and a rotation of the packet groups: the robot's stop reaches it on a poor link too.
constexpr std::uint32_t haltDeliveryTimeoutUs = 200000 + 4000 * MORVIK_PACKET_GROUPS(1);

void raiseLed(std::uint8_t &level) {
  if (level < maxLed) {
    ++level;
  }
}

void lowerLed(std::uint8_t &level) {
  if (level > 0) {
    --level;
  }
}

void setWheels(int left, int right) {
  robLSpeed = static_cast<std::int8_t>(left);
  robRSpeed = static_cast<std::int8_t>(right);
}

// Flips the state first, so the call always matches what the state now says.
void toggle(bool &state, void (*switchOn)(std::int32_t), void (*switchOff)(std::int32_t)) {
  const bool wasOn = state;
  state = !wasOn;
  if (wasOn) {
    switchOff(robAddress);
  } else {
    switchOn(robAddress);
  }
}

} // namespace

void driveForward() {
  setWheels(current_speed, current_speed);
}
void driveBackward() {
  // The speed may itself be negative: with current_speed at -20 this stores +20 for both wheels,
  // and driveForward stores -20.
  setWheels(-current_speed, -current_speed);
}
void turnLeft() {
  setWheels(0, current_speed);
}
void turnRight() {
  setWheels(current_speed, 0);
}
void pivotCounterclockwise() {
  setWheels(-current_speed, current_speed);
}
void pivotClockwise() {
  setWheels(current_speed, -current_speed);
}
void stopWheels() {
  setWheels(0, 0);
}

void increaseSpeed() {
  // The sum is formed as int, so it cannot overflow the 8-bit speed. From 95 it gives 100 and is
  // stored; from 98 it would give 103, so the else branch stores 100.
  if (current_speed + speedStep <= maxSpeed) {
    current_speed = static_cast<std::int8_t>(current_speed + speedStep);
  } else {
    current_speed = maxSpeed;
  }
}

void decreaseSpeed() {
  if (current_speed - speedStep >= -maxSpeed) {
    current_speed = static_cast<std::int8_t>(current_speed - speedStep);
  } else {
    current_speed = -maxSpeed;
  }
}

void increaseRed() {
  raiseLed(robRedLed);
}
void decreaseRed() {
  lowerLed(robRedLed);
}
void increaseGreen() {
  raiseLed(robGreenLed);
}
void decreaseGreen() {
  lowerLed(robGreenLed);
}
void increaseBlue() {
  raiseLed(robBlueLed);
}
void decreaseBlue() {
  lowerLed(robBlueLed);
}

void toggleSmallLeds() {
  toggle(smallLedsOn, turnOnSmallLeds, turnOffSmallLeds);
}
void toggleTvRemote() {
  toggle(tvOn, enableTVRemote, disableTVRemote);
}
void toggleIrs() {
  toggle(irOn, turnOnAllIRs, turnOffAllIRs);
}
void toggleObstacleAvoidance() {
  toggle(obstacleAvoid, enableObstacleAvoidance, disableObstacleAvoidance);
}
void toggleCliffAvoidance() {
  toggle(cliffAvoid, enableCliffAvoidance, disableCliffAvoidance);
}
void toggleSleep() {
  toggle(sleepOn, enableSleep, disableSleep);
}

void requestSensorCalibration() {
  calibrateSensors(robAddress);
}
void requestOdometryCalibration() {
  startOdometryCalibration(robAddress);
}

void resetCommands() {
  current_speed = 0;
  robRedLed = 0;
  robGreenLed = 0;
  robBlueLed = 0;
  robFlagsTx = 0;
  turnOffSmallLeds(robAddress);
  resetFlagTX(robAddress);
}

void requestQuit() {
  exitProg = true;
}

void haltRobot() {
  // Must come first, because the two calls below pass on the wheel speeds it has just set to 0.
  stopWheels();
  setLeftSpeed(robAddress, robLSpeed);
  setRightSpeed(robAddress, robRSpeed);
}

void haltRobotAndWait() {
  haltRobot();
  stopRobots(haltDeliveryTimeoutUs);
}
