#include "table-fixture.h"

#include <cstring>
#include <mutex>

namespace morvik::testing {

namespace {
template <class T, std::size_t N> void zero(Relaxed<T> (&cells)[N]) {
  for (auto &cell : cells) {
    cell = T{};
  }
}
} // namespace

void clearTable() {
  std::scoped_lock lock(mutexTx, mutexRx, mutexThread);
  zero(robotAddress);
  currNumRobots = 0;
  currPacketId = 0;
  stopTransmissionFlag = 0;
  zero(leftSpeed);
  zero(rightSpeed);
  zero(redLed);
  zero(greenLed);
  zero(blueLed);
  zero(flagsTX);
  zero(smallLeds);
  zero(sleepEnabledFlag);
  zero(calibrationSent);
  zero(calibrateOdomSent);
  zero(proxValue);
  zero(proxAmbientValue);
  zero(groundValue);
  zero(groundAmbientValue);
  zero(accX);
  zero(accY);
  zero(accZ);
  zero(batteryAdc);
  zero(selector);
  zero(tvRemote);
  zero(flagsRX);
  zero(leftMotSteps);
  zero(rightMotSteps);
  zero(odomTheta);
  zero(odomXpos);
  zero(odomYpos);
  zero(lastMessageSentFlag);
  zero(batteryPercent);
  std::memset(numOfErrors, 0, sizeof numOfErrors);
  std::memset(errorPercentage, 0, sizeof errorPercentage);
  numOfPackets = 0;
  std::memset(TX_buffer, 0, sizeof TX_buffer);
  std::memset(RX_buffer, 0, sizeof RX_buffer);
  indexRobotAddresses();
}

void registerDirectly(std::initializer_list<int32_t> addresses) {
  uint32_t n = 0;
  for (int32_t address : addresses) {
    robotAddress[n++] = address;
  }
  indexRobotAddresses();
  currNumRobots = n;
}

} // namespace morvik::testing
