// Getters of the command side: what the library is sending, for views and tools that show it.
#include <morvik-link.h>

#include <climits>

#include "robot-table.h"

using namespace morvik;

namespace {

constexpr uint8_t kUnregistered8 = 255;

uint8_t readPower(int32_t address, const Relaxed<uint8_t> *row) {
  return withRobot<uint8_t>(address, Side::Tx, kUnregistered8,
                            [row](int32_t i) { return static_cast<uint8_t>(row[i]); });
}

} // namespace

extern "C" {

int32_t getRobotAddresses(int32_t *robotAddr, int32_t capacity) {
  // Registration writes the addresses under the command side's lock; copy them under it too.
  SideLock lock(Side::Tx);
  const auto count = static_cast<int32_t>(currNumRobots);
  const int32_t copied = robotAddr == nullptr ? 0 : (capacity < count ? capacity : count);
  for (int32_t i = 0; i < copied; ++i) {
    robotAddr[i] = robotAddress[i];
  }
  return count;
}

uint8_t getRed(int32_t robotAddr) {
  return readPower(robotAddr, redLed);
}

uint8_t getGreen(int32_t robotAddr) {
  return readPower(robotAddr, greenLed);
}

uint8_t getBlue(int32_t robotAddr) {
  return readPower(robotAddr, blueLed);
}

int32_t getLeftSpeed(int32_t robotAddr) {
  return withRobot<int32_t>(robotAddr, Side::Tx, INT32_MIN, [](int32_t i) { return int32_t{leftSpeed[i]}; });
}

int32_t getRightSpeed(int32_t robotAddr) {
  return withRobot<int32_t>(robotAddr, Side::Tx, INT32_MIN, [](int32_t i) { return int32_t{rightSpeed[i]}; });
}

int32_t getSmallLeds(int32_t robotAddr) {
  return withRobot<int32_t>(robotAddr, Side::Tx, -1, [](int32_t i) { return int32_t{smallLeds[i]}; });
}

} // extern "C"
