// Sensor getters: the latest decoded values from the robot table; they never wait for the radio.
#include <morvik-link.h>

#include <cmath>

#include "battery-percent.h"
#include "flag-bits.h"
#include "robot-table.h"

using namespace morvik;

namespace {

// Stands in for a reading when the robot is unknown, and when a sensor or flag number is out of
// range.
constexpr int32_t kUnregistered32 = -1;
constexpr uint8_t kUnregistered8 = 255;
constexpr uint8_t kUnregisteredTruth = 0;

template <class Read> int32_t read32(int32_t address, Read &&read) {
  return withRobot<int32_t>(address, Side::Rx, kUnregistered32, read);
}

// perRobot is both the limit for the sensor number and the length of one robot's row, so it has to
// match the table passed as values.
int32_t readSensor(int32_t address, int32_t sensor, const Relaxed<int32_t> *values, int32_t perRobot) {
  // A sensor number outside the row would read another robot's values, or past the table.
  if (sensor < 0 || sensor >= perRobot) {
    return kUnregistered32;
  }
  // With rows of 8, sensor 3 of the robot at index 2 is element 8 * 2 + 3 = 19.
  return read32(address, [&](int32_t i) { return static_cast<int32_t>(values[perRobot * i + sensor]); });
}

// The row is copied within a single withRobot call on the receive side, so its values belong
// together. out needs room for perRobot values and keeps its old content when the address is
// unknown.
void copyRow(int32_t address, const Relaxed<int32_t> *values, int32_t perRobot, int32_t *out) {
  if (out == nullptr) {
    return;
  }
  withRobot(address, Side::Rx, [&](int32_t i) {
    for (int32_t k = 0; k < perRobot; ++k) {
      out[k] = values[perRobot * i + k];
    }
  });
}

// Rows follow one another in registration order and no count is returned, so the caller must size
// out for all registered robots: 3 robots with rows of 8 write 24 values. With no robot
// registered, nothing is written.
void copyRowsFromAll(const Relaxed<int32_t> *values, int32_t perRobot, int32_t *out) {
  if (out == nullptr) {
    return;
  }
  SideLock lock(Side::Rx);
  const uint32_t count = currNumRobots;
  for (uint32_t i = 0; i < count * static_cast<uint32_t>(perRobot); ++i) {
    out[i] = values[i];
  }
}

// Gives 1 for a set bit whatever its position, and 0 both for a clear bit and for an unknown
// robot.
uint8_t flagBit(int32_t address, uint8_t mask) {
  return withRobot<uint8_t>(address, Side::Rx, kUnregisteredTruth,
                            [mask](int32_t i) { return static_cast<uint8_t>((flagsRX[i] & mask) ? 1 : 0); });
}

} // namespace

extern "C" {

int32_t getProximity(int32_t robotAddr, int32_t sensor) {
  return readSensor(robotAddr, sensor, proxValue, kProxPerRobot);
}

int32_t getProximityAmbient(int32_t robotAddr, int32_t sensor) {
  return readSensor(robotAddr, sensor, proxAmbientValue, kProxPerRobot);
}

int32_t getGround(int32_t robotAddr, int32_t sensor) {
  return readSensor(robotAddr, sensor, groundValue, kGroundPerRobot);
}

int32_t getGroundAmbient(int32_t robotAddr, int32_t sensor) {
  return readSensor(robotAddr, sensor, groundAmbientValue, kGroundPerRobot);
}

void getAllProximity(int32_t robotAddr, int32_t *result) {
  copyRow(robotAddr, proxValue, kProxPerRobot, result);
}

void getAllProximityAmbient(int32_t robotAddr, int32_t *result) {
  copyRow(robotAddr, proxAmbientValue, kProxPerRobot, result);
}

void getAllGround(int32_t robotAddr, int32_t *result) {
  copyRow(robotAddr, groundValue, kGroundPerRobot, result);
}

void getAllGroundAmbient(int32_t robotAddr, int32_t *result) {
  copyRow(robotAddr, groundAmbientValue, kGroundPerRobot, result);
}

void getAllProximityFromAll(int32_t *result) {
  copyRowsFromAll(proxValue, kProxPerRobot, result);
}
void getAllProximityAmbientFromAll(int32_t *result) {
  copyRowsFromAll(proxAmbientValue, kProxPerRobot, result);
}
void getAllGroundFromAll(int32_t *result) {
  copyRowsFromAll(groundValue, kGroundPerRobot, result);
}
void getAllGroundAmbientFromAll(int32_t *result) {
  copyRowsFromAll(groundAmbientValue, kGroundPerRobot, result);
}

int32_t getAccX(int32_t robotAddr) {
  return read32(robotAddr, [](int32_t i) { return static_cast<int32_t>(accX[i]); });
}

int32_t getAccY(int32_t robotAddr) {
  return read32(robotAddr, [](int32_t i) { return static_cast<int32_t>(accY[i]); });
}

int32_t getAccZ(int32_t robotAddr) {
  return read32(robotAddr, [](int32_t i) { return static_cast<int32_t>(accZ[i]); });
}

// atan2 covers -180 to 180 degrees and negative results move up a full turn, so the result lies in
// 0 to 359: y = -1 with x = 0 gives -90, then 270. Two zeros give 0.
int32_t computeVerticalAngle(int32_t y, int32_t x) {
  const float radians = std::atan2(static_cast<float>(y), static_cast<float>(x));
  // The cast cuts toward zero before the sign test, so -0.5 becomes 0 and is not moved up.
  auto degrees = static_cast<int32_t>(radians * 57.2957796);
  if (degrees < 0) {
    degrees += 360;
  }
  return degrees;
}

// accX is passed as y and accY as x, so a positive accX with accY at 0 gives 90.
int32_t getVerticalAngle(int32_t robotAddr) {
  // X and Y from one state of the row, so the angle never mixes two replies.
  return read32(robotAddr, [](int32_t i) { return computeVerticalAngle(accX[i], accY[i]); });
}

// This getter also writes: it refreshes the stored percentage from the same ADC value that it
// returns.
int32_t getBatteryAdc(int32_t robotAddr) {
  return read32(robotAddr, [](int32_t i) {
    const uint32_t adc = batteryAdc[i];
    batteryPercent[i] = batteryPercentFromAdc(adc);
    return static_cast<int32_t>(adc);
  });
}

// Converts nothing itself; it returns the percentage last stored, for instance by getBatteryAdc.
int32_t getBatteryPercent(int32_t robotAddr) {
  const int32_t i = getIdFromAddress(robotAddr);
  return i < 0 ? kUnregistered32 : static_cast<int32_t>(batteryPercent[i]);
}

uint8_t getSelector(int32_t robotAddr) {
  return withRobot<uint8_t>(robotAddr, Side::Rx, kUnregistered8,
                            [](int32_t i) { return uint8_t{selector[i]}; });
}

uint8_t getTVRemoteCommand(int32_t robotAddr) {
  return withRobot<uint8_t>(robotAddr, Side::Rx, kUnregistered8,
                            [](int32_t i) { return uint8_t{tvRemote[i]}; });
}

int32_t getFlagRX(int32_t robotAddr) {
  return read32(robotAddr, [](int32_t i) { return static_cast<int32_t>(flagsRX[i]); });
}

uint8_t robotIsCharging(int32_t robotAddr) {
  return flagBit(robotAddr, kStatusCharging);
}
// A caller that takes 0 as pressed gets the same 0 for an unregistered address.
uint8_t buttonIsPressed(int32_t robotAddr) {
  return flagBit(robotAddr, kStatusButtonReleased); // unchanged: 1 while not pressed
}
uint8_t robotIsCharged(int32_t robotAddr) {
  return flagBit(robotAddr, kStatusCharged);
}

// These are the flags held for sending, not ones the robot reported. A calibration bit set earlier
// reads 0 again once the exchanges have sent it three times.
int32_t getFlagTX(int32_t robotAddr, int32_t flagInd) {
  // Only flag bytes 0 and 1 belong to the robot; other numbers would read a neighbour's.
  if (flagInd != 0 && flagInd != 1) {
    return kUnregistered32;
  }
  const int32_t i = getIdFromAddress(robotAddr);
  // Each robot has two neighbouring flag bytes: flag 1 of the robot at index 3 is element 7.
  return i < 0 ? kUnregistered32 : static_cast<int32_t>(flagsTX[2 * i + flagInd]);
}

int32_t getLeftMotSteps(int32_t robotAddr) {
  return read32(robotAddr, [](int32_t i) { return static_cast<int32_t>(leftMotSteps[i]); });
}

int32_t getRightMotSteps(int32_t robotAddr) {
  return read32(robotAddr, [](int32_t i) { return static_cast<int32_t>(rightMotSteps[i]); });
}

int32_t getOdomTheta(int32_t robotAddr) {
  return read32(robotAddr, [](int32_t i) { return static_cast<int32_t>(odomTheta[i]); });
}

int32_t getOdomXpos(int32_t robotAddr) {
  return read32(robotAddr, [](int32_t i) { return static_cast<int32_t>(odomXpos[i]); });
}

int32_t getOdomYpos(int32_t robotAddr) {
  return read32(robotAddr, [](int32_t i) { return static_cast<int32_t>(odomYpos[i]); });
}

} // extern "C"
