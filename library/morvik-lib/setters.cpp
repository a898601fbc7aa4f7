// Actuator setters: they only store into the robot's command row; the communication thread
// repeats the row in every exchange of the robot's packet group.
#include <morvik-link.h>

#include "clock.h"
#include "command-timeout.h"
#include "flag-bits.h"
#include "robot-table.h"

using namespace morvik;

namespace {

constexpr uint8_t kMaxPower = 100;

// Only the upper end needs a check because the type is unsigned: 250 becomes 100, while 0 and 100
// pass unchanged.
uint8_t clampPower(uint8_t power) {
  return power > kMaxPower ? kMaxPower : power;
}

// The callback gets the robot's table index, not its address. Single-robot setters go through
// here, so address lookup stays in one place.
template <class Store> void storeTx(int32_t address, Store &&store) {
  withRobot(address, Side::Tx, store);
}

// flagsTX holds two bytes per robot, so index 3 owns bytes 6 and 7, and this touches byte 6. OR
// leaves the bits other setters put there.
void orFlags0(int32_t address, uint8_t mask) {
  storeTx(address, [mask](int32_t i) { flagsTX[2 * i] |= mask; });
}

// The mask names the bits to keep, so callers pass the complement of a flag. Passing the flag
// itself would clear all the others.
void andFlags0(int32_t address, uint8_t mask) {
  storeTx(address, [mask](int32_t i) { flagsTX[2 * i] &= mask; });
}

// One wheel's speeds for every registered robot; each counts as a speed write for the timeout.
void storeSpeedsForAll(const int8_t *values, Relaxed<int8_t> *row) {
  // A null array changes no speed and records no speed write. Otherwise the array needs one entry
  // per registered robot, in table order rather than by address.
  if (values == nullptr) {
    return;
  }
  // One clock reading serves the whole loop, so the robots share the same write time.
  const int64_t now = nowMicros();
  SideLock lock(Side::Tx);
  const uint32_t count = currNumRobots;
  for (uint32_t i = 0; i < count; ++i) {
    noteSpeedWrite(static_cast<int32_t>(i), now);
    row[i] = values[i];
  }
}

// A speed of one wheel of one robot, a speed write for the timeout.
void storeSpeed(int32_t address, int8_t value, Relaxed<int8_t> *row) {
  const int64_t now = nowMicros();
  writeSpeedsPastTheTimeout([&] {
    // The write time and the speed are stored in the same callback, so a speed does not enter the
    // row without its time being noted.
    storeTx(address, [value, now, row](int32_t i) {
      noteSpeedWrite(i, now);
      row[i] = value;
    });
  });
}

// Unlike the speed version, this notes no speed write, so refreshing LEDs does not count as
// driving the robot. With two robots, {30, 180} comes back to the caller as {30, 100}.
void storePowersForAll(uint8_t *powers, Relaxed<uint8_t> *row) {
  if (powers == nullptr) {
    return;
  }
  SideLock lock(Side::Tx);
  const uint32_t count = currNumRobots;
  for (uint32_t i = 0; i < count; ++i) {
    // The caller's array is corrected too, so it shows what is actually sent.
    powers[i] = clampPower(powers[i]);
    row[i] = powers[i];
  }
}

} // namespace

extern "C" {

// The speed is stored as given; the cap applied to LED power has no counterpart here.
void setLeftSpeed(int32_t robotAddr, int8_t value) {
  storeSpeed(robotAddr, value, leftSpeed);
}

void setRightSpeed(int32_t robotAddr, int8_t value) {
  storeSpeed(robotAddr, value, rightSpeed);
}

void setRed(int32_t robotAddr, uint8_t value) {
  // The cap is applied while the lambda is built, so the callback only ever sees a value from 0 to
  // 100.
  storeTx(robotAddr, [value = clampPower(value)](int32_t i) { redLed[i] = value; });
}

void setGreen(int32_t robotAddr, uint8_t value) {
  storeTx(robotAddr, [value = clampPower(value)](int32_t i) { greenLed[i] = value; });
}

void setBlue(int32_t robotAddr, uint8_t value) {
  storeTx(robotAddr, [value = clampPower(value)](int32_t i) { blueLed[i] = value; });
}

void turnOnFrontIRs(int32_t robotAddr) {
  orFlags0(robotAddr, kFlagFrontIr);
}
void turnOffFrontIRs(int32_t robotAddr) {
  andFlags0(robotAddr, withoutBits(kFlagFrontIr));
}
void turnOnBackIR(int32_t robotAddr) {
  orFlags0(robotAddr, kFlagBackIr);
}
void turnOffBackIR(int32_t robotAddr) {
  andFlags0(robotAddr, withoutBits(kFlagBackIr));
}
void turnOnAllIRs(int32_t robotAddr) {
  orFlags0(robotAddr, kFlagAllIrs);
}
void turnOffAllIRs(int32_t robotAddr) {
  andFlags0(robotAddr, withoutBits(kFlagAllIrs));
}
void enableTVRemote(int32_t robotAddr) {
  orFlags0(robotAddr, kFlagTvRemote);
}
void disableTVRemote(int32_t robotAddr) {
  andFlags0(robotAddr, withoutBits(kFlagTvRemote));
}
void enableObstacleAvoidance(int32_t robotAddr) {
  orFlags0(robotAddr, kFlagObstacleAvoidance);
}
void disableObstacleAvoidance(int32_t robotAddr) {
  andFlags0(robotAddr, withoutBits(kFlagObstacleAvoidance));
}
void enableCliffAvoidance(int32_t robotAddr) {
  orFlags0(robotAddr, kFlagCliffAvoidance);
}
void disableCliffAvoidance(int32_t robotAddr) {
  andFlags0(robotAddr, withoutBits(kFlagCliffAvoidance));
}

// This assigns instead of OR-ing, so infrared, avoidance and pending sensor calibration bits are
// dropped. Byte 1 is untouched, so an odometry calibration request there survives.
void enableSleep(int32_t robotAddr) {
  storeTx(robotAddr, [](int32_t i) {
    flagsTX[2 * i] = kFlagSleep; // the other bits of byte 0 go
    sleepEnabledFlag[i] = 1;
  });
}

// Only the sleep bit is removed. Bits that enableSleep dropped do not come back, so a caller that
// needs them must set them again.
void disableSleep(int32_t robotAddr) {
  storeTx(robotAddr, [](int32_t i) {
    flagsTX[2 * i] &= withoutBits(kFlagSleep);
    sleepEnabledFlag[i] = 0;
  });
}

// Resetting calibrationSent together with the flag makes a repeated call start over, even if the
// bit is still set from the previous one.
void calibrateSensors(int32_t robotAddr) {
  storeTx(robotAddr, [](int32_t i) {
    calibrationSent[i] = 0;
    flagsTX[2 * i] |= kFlagCalibrateSensors;
  });
}

// This request sits in the second flag byte and has its own sent marker, so it does not disturb a
// sensor calibration in progress.
void startOdometryCalibration(int32_t robotAddr) {
  storeTx(robotAddr, [](int32_t i) {
    calibrateOdomSent[i] = 0;
    flagsTX[2 * i + 1] |= kFlagCalibrateOdometry;
  });
}

// Both bytes are cleared, so calibration requests still waiting in them go too.
void resetFlagTX(int32_t robotAddr) {
  storeTx(robotAddr, [](int32_t i) {
    flagsTX[2 * i] = 0;
    flagsTX[2 * i + 1] = 0;
  });
}

void setSmallLed(int32_t robotAddr, int32_t ledNum, int32_t state) {
  if (ledNum < 0 || ledNum > 7) {
    return; // there are eight LEDs; other numbers would touch nothing or shift out of range
  }
  // LED 3 gives 0x08: switching it on ORs that in, switching it off ANDs with 0xF7, and the other
  // seven LEDs keep their state. Any nonzero state means on.
  const auto bit = static_cast<uint8_t>(1u << ledNum);
  storeTx(robotAddr, [bit, state](int32_t i) {
    if (state != 0) {
      smallLeds[i] |= bit;
    } else {
      smallLeds[i] &= static_cast<uint8_t>(~bit);
    }
  });
}

void turnOnSmallLeds(int32_t robotAddr) {
  storeTx(robotAddr, [](int32_t i) { smallLeds[i] = 0xFF; });
}

void turnOffSmallLeds(int32_t robotAddr) {
  storeTx(robotAddr, [](int32_t i) { smallLeds[i] = 0; });
}

// The flags array must hold two bytes, and both replace the stored ones instead of merging. LED
// values go in as given, without the cap that setRed applies. One callback writes the whole row,
// so it needs a single address lookup.
void setCompletePacket(int32_t robotAddr, uint8_t red, uint8_t green, uint8_t blue, const uint8_t *flags,
                       int8_t left, int8_t right, uint8_t leds) {
  if (flags == nullptr) {
    return;
  }
  const int64_t now = nowMicros();
  writeSpeedsPastTheTimeout([&] {
    storeTx(robotAddr, [&](int32_t i) {
      noteSpeedWrite(i, now);
      redLed[i] = red;
      greenLed[i] = green;
      blueLed[i] = blue;
      flagsTX[2 * i] = flags[0];
      flagsTX[2 * i + 1] = flags[1];
      leftSpeed[i] = left;
      rightSpeed[i] = right;
      smallLeds[i] = leds;
    });
  });
}

void setLeftSpeedForAll(const int8_t *value) {
  storeSpeedsForAll(value, leftSpeed);
}
void setRightSpeedForAll(const int8_t *value) {
  storeSpeedsForAll(value, rightSpeed);
}
void setRedForAll(uint8_t *value) {
  storePowersForAll(value, redLed);
}
void setGreenForAll(uint8_t *value) {
  storePowersForAll(value, greenLed);
}
void setBlueForAll(uint8_t *value) {
  storePowersForAll(value, blueLed);
}

// Does the work of calibrateSensors by table index for the whole table under one lock.
void calibrateSensorsForAll(void) {
  SideLock lock(Side::Tx);
  const uint32_t count = currNumRobots;
  for (uint32_t i = 0; i < count; ++i) {
    calibrationSent[i] = 0;
    flagsTX[2 * i] |= kFlagCalibrateSensors;
  }
}

void setCompletePacketForAll(const int32_t *robotAddr, const uint8_t *red, const uint8_t *green,
                             const uint8_t *blue, const uint8_t *flags, const int8_t *left,
                             const int8_t *right, const uint8_t *leds) {
  // Checking all the arrays first means a missing one leaves the table untouched rather than half
  // updated. The flags array needs two bytes per robot, the others one entry each.
  if (robotAddr == nullptr || red == nullptr || green == nullptr || blue == nullptr || flags == nullptr ||
      left == nullptr || right == nullptr || leds == nullptr) {
    return;
  }
  // Remembers which indexes changed robot, because the second loop runs after the old addresses
  // have been overwritten.
  bool newcomer[kMaxRobots] = {};
  const uint32_t count = currNumRobots;
  const int64_t now = nowMicros();
  {
    // The inner block releases the Tx lock before the Rx lock is taken, so this function does not
    // hold both at once.
    SideLock lock(Side::Tx);
    for (uint32_t i = 0; i < count; ++i) {
      noteSpeedWrite(static_cast<int32_t>(i), now);
      // This must come before robotAddress is overwritten below. If index 2 held 3201 and now gets
      // 3305, it is marked; passing 3201 again keeps its readings.
      newcomer[i] = robotAddress[i] != robotAddr[i];
      if (newcomer[i]) {
        sleepEnabledFlag[i] = 0; // the sleep form belonged to the robot that had the index
      }
      redLed[i] = red[i];
      blueLed[i] = blue[i];
      greenLed[i] = green[i];
      flagsTX[2 * i] = flags[2 * i];
      flagsTX[2 * i + 1] = flags[2 * i + 1];
      leftSpeed[i] = left[i];
      rightSpeed[i] = right[i];
      smallLeds[i] = leds[i];
      robotAddress[i] = robotAddr[i];
    }
  }
  // A robot new at an index does not inherit the previous robot's readings.
  SideLock lock(Side::Rx);
  for (uint32_t i = 0; i < count; ++i) {
    if (newcomer[i]) {
      resetSensorData(static_cast<int32_t>(i));
    }
  }
  // Runs last, once the new addresses are all in place, and still under the Rx lock.
  indexRobotAddresses();
}

} // extern "C"
