/*
 * Turns a robot's present state into the bytes of its next answer. The caller first draws a kind
 * from takeReplyKind, which moves the robot's counter on, and hands it to encodeReply, which
 * leaves the robot unchanged and reads the sensors as it writes. Sensor readings draw from the
 * shared noise generator, so the order of the fields also decides which noise each one gets.
 */
#include "reply-slot.h"

#include <cmath>
#include <cstring>

namespace morvik::sim {

namespace {

// Negative values keep their two's complement bits: -2 becomes 0xFFFE and is stored as FE FF. A
// value beyond 16 bits would lose its high bits, which is why odometry goes through clamp16 first.
void put16(std::uint8_t *at, int value) {
  const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
  at[0] = static_cast<std::uint8_t>(v & 0xFF);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t *at, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) {
    at[i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
  }
}

// Whole steps, wrapping like a 32-bit counter on the robot.
std::int32_t stepCount(double steps) {
  // Converting by way of 64 bits lets the count wrap, where a direct cast of a too large double to
  // 32 bits is undefined: 2147483648.0 steps become -2147483648.
  const auto whole = static_cast<std::int64_t>(steps); // toward zero, the same both ways
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole)));
}

int clamp16(double v) {
  if (v > 32767.0) {
    return 32767;
  }
  if (v < -32768.0) {
    return -32768;
  }
  return static_cast<int>(std::lround(v));
}

} // namespace

int takeReplyKind(Robot &robot) {
  // The counter is read before it is raised: 0 gives kind 3, 4 gives kind 7 and 5 gives kind 3
  // again.
  return kFirstReplyKind + static_cast<int>(robot.repliesGiven++ % kReplyKinds);
}

std::uint8_t replyFlags(const Robot &robot) {
  std::uint8_t flags = 0;
  if (robot.charging) {
    flags |= kReplyCharging;
    // Full charge is reported only on the charger; a full robot elsewhere sends neither charging
    // bit.
    if (robot.battery >= 1.0) {
      flags |= kReplyCharged;
    }
  }
  if (!robot.buttonPressed) {
    flags |= kReplyButtonReleased;
  }
  return flags;
}

void encodeReply(const Robot &robot, int kind, const Surroundings &around, Noise &noise, std::uint8_t *slot) {
  std::memset(slot, 0, 16);
  slot[0] = static_cast<std::uint8_t>(kind);
  switch (kind) {
  case 3: { // proximity 0-3, 5-7 and the flags
    // Seven 16-bit readings fill bytes 1 to 14 and leave byte 15 free, so sensor 4 travels in the
    // next kind. Sensor 5 is entry 4 here and lands in bytes 9 and 10.
    const int order[7] = {0, 1, 2, 3, 5, 6, 7};
    for (int n = 0; n < 7; ++n) {
      put16(slot + 1 + 2 * n, proximity(robot, order[n], around, noise));
    }
    slot[15] = replyFlags(robot);
    break;
  }
  case 4: // proximity 4, ground 0-3, accelerometer X and Y, TV remote
    put16(slot + 1, proximity(robot, 4, around, noise));
    for (int g = 0; g < kGroundSensors; ++g) {
      put16(slot + 3 + 2 * g, ground(robot, g, noise));
    }
    put16(slot + 11, accelerationX(robot, noise));
    put16(slot + 13, accelerationY(robot, noise));
    slot[15] = (robot.flags0 & kFlagTvRemote) != 0 ? robot.tvRemoteCommand : 0;
    break;
  case 5: { // ambient proximity 0-3, 5-7 and the selector
    const int order[7] = {0, 1, 2, 3, 5, 6, 7};
    for (int n = 0; n < 7; ++n) {
      put16(slot + 1 + 2 * n, proximityAmbient(robot, order[n], around, noise));
    }
    slot[15] = robot.selector;
    break;
  }
  case 6: // ambient proximity 4, ambient ground 0-3, accelerometer Z, battery
    put16(slot + 1, proximityAmbient(robot, 4, around, noise));
    for (int g = 0; g < kGroundSensors; ++g) {
      put16(slot + 3 + 2 * g, groundAmbient(robot, g, noise));
    }
    put16(slot + 11, accelerationZ(robot, noise));
    put16(slot + 13, batteryAdc(robot, noise));
    break;
  case 7: // encoders and odometry: theta in tenths of a degree, position in millimetres
    put32(slot + 1, stepCount(robot.leftSteps));
    put32(slot + 5, stepCount(robot.rightSteps));
    put16(slot + 9, clamp16(radToDeg(robot.odomTheta) * 10.0));
    put16(slot + 11, clamp16(robot.odomX));
    put16(slot + 13, clamp16(robot.odomY));
    break;
  default:
    break;
  }
}

} // namespace morvik::sim
