#include "command-apply.h"

#include <morvik-link.h>

#include <algorithm>

#include "wheel-speeds.h"

namespace morvik::dds {

using kinematics::WheelSpeeds;
using kinematics::wheelSpeedsFor;

namespace {

// Command flag bits the library owns while it sends a request three times, and the sleep bit,
// which the library turns into the sleep form.
constexpr uint8_t kCalibrateSensorsBit = 0x10; // flag byte 0
constexpr uint8_t kCalibrateOdometryBit = 0x01; // flag byte 1
constexpr uint8_t kSleepBit = 0x08;             // flag byte 0

uint8_t power(uint8_t value) {
  return std::min<uint8_t>(value, 100);
}

} // namespace

void applyRobotCommand(int32_t address, const morvik_msgs_msg_dds__RobotCommand_ &command) {
  const auto running0 = static_cast<uint8_t>(getFlagTX(address, 0) & kCalibrateSensorsBit);
  const auto running1 = static_cast<uint8_t>(getFlagTX(address, 1) & kCalibrateOdometryBit);
  const uint8_t flags[2] = {
      static_cast<uint8_t>((command.flags[0] & ~kCalibrateSensorsBit) | running0),
      static_cast<uint8_t>((command.flags[1] & ~kCalibrateOdometryBit) | running1)};
  setCompletePacket(address, power(command.red), power(command.green), power(command.blue), flags,
                    command.left_speed, command.right_speed, command.small_leds);
  if (command.flags[0] & kSleepBit) {
    enableSleep(address);
  } else {
    disableSleep(address);
  }
  if (command.requests & morvik_msgs_msg_dds__REQUEST_CALIBRATE_SENSORS) {
    calibrateSensors(address);
  }
  if (command.requests & morvik_msgs_msg_dds__REQUEST_CALIBRATE_ODOMETRY) {
    startOdometryCalibration(address);
  }
}

void applyTwist(int32_t address, const geometry_msgs_msg_dds__Twist_ &twist) {
  const WheelSpeeds speeds = wheelSpeedsFor(twist.linear.x, twist.angular.z);
  setLeftSpeed(address, speeds.left);
  setRightSpeed(address, speeds.right);
}

} // namespace morvik::dds
