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
}

namespace {
template <class T> void setCell(Relaxed<T> &cell, int32_t value) {
  cell = static_cast<T>(value);
}

template <class Visit> void visitSensorRow(int32_t i, Visit &&visit) {
  for (int32_t k = 0; k < kProxPerRobot; ++k) {
    visit(proxValue[kProxPerRobot * i + k]);
    visit(proxAmbientValue[kProxPerRobot * i + k]);
  }
  for (int32_t k = 0; k < kGroundPerRobot; ++k) {
    visit(groundValue[kGroundPerRobot * i + k]);
    visit(groundAmbientValue[kGroundPerRobot * i + k]);
  }
  visit(accX[i]);
  visit(accY[i]);
  visit(accZ[i]);
  visit(batteryAdc[i]);
  visit(batteryPercent[i]);
  visit(selector[i]);
  visit(tvRemote[i]);
  visit(flagsRX[i]);
  visit(leftMotSteps[i]);
  visit(rightMotSteps[i]);
  visit(odomTheta[i]);
  visit(odomXpos[i]);
  visit(odomYpos[i]);
}
} // namespace

std::vector<int32_t> sensorRow(int32_t index) {
  std::vector<int32_t> row;
  visitSensorRow(index, [&](const auto &cell) { row.push_back(static_cast<int32_t>(cell)); });
  return row;
}

void fillSensorRow(int32_t index, int32_t value) {
  std::lock_guard lock(mutexRx);
  visitSensorRow(index, [&](auto &cell) { setCell(cell, value++); });
}

void registerDirectly(std::initializer_list<int32_t> addresses) {
  uint32_t n = 0;
  for (int32_t address : addresses) {
    robotAddress[n++] = address;
  }
  currNumRobots = n;
}

} // namespace morvik::testing
