#include "robot-table.h"

namespace morvik {

Relaxed<int32_t> robotAddress[kMaxRobots];
Relaxed<uint32_t> currNumRobots;
Relaxed<int32_t> currPacketId;
Relaxed<uint8_t> stopTransmissionFlag;
Relaxed<uint8_t> usbCommOpenedFlag;

Relaxed<int8_t> leftSpeed[kMaxRobots];
Relaxed<int8_t> rightSpeed[kMaxRobots];
Relaxed<uint8_t> redLed[kMaxRobots];
Relaxed<uint8_t> greenLed[kMaxRobots];
Relaxed<uint8_t> blueLed[kMaxRobots];
Relaxed<uint8_t> flagsTX[2 * kMaxRobots];
Relaxed<uint8_t> smallLeds[kMaxRobots];
Relaxed<uint8_t> sleepEnabledFlag[kMaxRobots];
Relaxed<uint8_t> calibrationSent[kMaxRobots];
Relaxed<uint8_t> calibrateOdomSent[kMaxRobots];

Relaxed<int32_t> proxValue[kProxPerRobot * kMaxRobots];
Relaxed<int32_t> proxAmbientValue[kProxPerRobot * kMaxRobots];
Relaxed<int32_t> groundValue[kGroundPerRobot * kMaxRobots];
Relaxed<int32_t> groundAmbientValue[kGroundPerRobot * kMaxRobots];
Relaxed<int32_t> accX[kMaxRobots];
Relaxed<int32_t> accY[kMaxRobots];
Relaxed<int32_t> accZ[kMaxRobots];
Relaxed<uint32_t> batteryAdc[kMaxRobots];
Relaxed<uint8_t> selector[kMaxRobots];
Relaxed<uint8_t> tvRemote[kMaxRobots];
Relaxed<uint8_t> flagsRX[kMaxRobots];
Relaxed<int32_t> leftMotSteps[kMaxRobots];
Relaxed<int32_t> rightMotSteps[kMaxRobots];
Relaxed<int32_t> odomTheta[kMaxRobots];
Relaxed<int32_t> odomXpos[kMaxRobots];
Relaxed<int32_t> odomYpos[kMaxRobots];
Relaxed<uint8_t> lastMessageSentFlag[kMaxRobots];
Relaxed<int32_t> batteryPercent[kMaxRobots];

double numOfErrors[kMaxRobots];
double errorPercentage[kMaxRobots];
double numOfPackets;

uint8_t TX_buffer[kPacketSize];
uint8_t RX_buffer[kPacketSize];

std::mutex mutexTx;
std::mutex mutexRx;
std::mutex mutexThread;

void setMutexTx() {
  mutexTx.lock();
}
void freeMutexTx() {
  mutexTx.unlock();
}
void setMutexRx() {
  mutexRx.lock();
}
void freeMutexRx() {
  mutexRx.unlock();
}
void setMutexThread() {
  mutexThread.lock();
}
void freeMutexThread() {
  mutexThread.unlock();
}

int32_t getIdFromAddress(int32_t address) {
  const uint32_t count = currNumRobots;
  for (uint32_t index = 0; index < count && index < static_cast<uint32_t>(kMaxRobots); ++index) {
    if (robotAddress[index] == address) {
      return static_cast<int32_t>(index);
    }
  }
  return -1;
}

int32_t checkConcurrency(int32_t index) {
  const int32_t group = currPacketId;
  const int32_t first = kRobotsPerGroup * group;
  return (index >= first && index <= first + kRobotsPerGroup - 1) ? 1 : 0;
}

void resetRobotData(int32_t index) {
  redLed[index] = 0;
  blueLed[index] = 0;
  greenLed[index] = 0;
  flagsTX[2 * index] = 0;
  rightSpeed[index] = 0;
  leftSpeed[index] = 0;
  smallLeds[index] = 0;
  flagsTX[2 * index + 1] = 0;
}

bool assignRobotAddress(int32_t index, int32_t address) {
  const bool newcomer = robotAddress[index] != address;
  robotAddress[index] = address;
  resetRobotData(index);
  if (newcomer) {
    sleepEnabledFlag[index] = 0;
  }
  return newcomer;
}

void resetSensorData(int32_t index) {
  for (int32_t k = 0; k < kProxPerRobot; ++k) {
    proxValue[kProxPerRobot * index + k] = 0;
    proxAmbientValue[kProxPerRobot * index + k] = 0;
  }
  for (int32_t k = 0; k < kGroundPerRobot; ++k) {
    groundValue[kGroundPerRobot * index + k] = 0;
    groundAmbientValue[kGroundPerRobot * index + k] = 0;
  }
  accX[index] = 0;
  accY[index] = 0;
  accZ[index] = 0;
  batteryAdc[index] = 0;
  batteryPercent[index] = 0;
  selector[index] = 0;
  tvRemote[index] = 0;
  flagsRX[index] = 0;
  leftMotSteps[index] = 0;
  rightMotSteps[index] = 0;
  odomTheta[index] = 0;
  odomXpos[index] = 0;
  odomYpos[index] = 0;
  lastMessageSentFlag[index] = 0;
}

} // namespace morvik
