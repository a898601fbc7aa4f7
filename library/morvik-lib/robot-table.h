// The robot table: everything the library knows about up to 100 robots, as fixed arrays indexed
// by robot index, plus the registration and progress scalars and the three locks.
//
// Command side (written by setters, read into the command packet): guarded by mutexTx.
// Sensor side (written from reply packets, read by getters): guarded by mutexRx.
// A per-robot call takes its side's lock only when its robot is in the packet group being
// exchanged (checkConcurrency); all other accesses are relaxed atomics.
#pragma once

#include <cstdint>
#include <mutex>

#include "relaxed.h"

namespace morvik {

inline constexpr int32_t kMaxRobots = 100;
inline constexpr int32_t kRobotsPerGroup = 4;
inline constexpr int32_t kPacketSize = 64;
inline constexpr int32_t kProxPerRobot = 8;
inline constexpr int32_t kGroundPerRobot = 4;

// Registration and progress.
extern Relaxed<int32_t> robotAddress[kMaxRobots];
extern Relaxed<uint32_t> currNumRobots;
extern Relaxed<int32_t> currPacketId;
extern Relaxed<uint8_t> stopTransmissionFlag;
extern Relaxed<uint8_t> usbCommOpenedFlag;

// Command side.
extern Relaxed<int8_t> leftSpeed[kMaxRobots];
extern Relaxed<int8_t> rightSpeed[kMaxRobots];
extern Relaxed<uint8_t> redLed[kMaxRobots];
extern Relaxed<uint8_t> greenLed[kMaxRobots];
extern Relaxed<uint8_t> blueLed[kMaxRobots];
extern Relaxed<uint8_t> flagsTX[2 * kMaxRobots]; // 2i: flag byte 0, 2i+1: flag byte 1
extern Relaxed<uint8_t> smallLeds[kMaxRobots];
extern Relaxed<uint8_t> sleepEnabledFlag[kMaxRobots];
extern Relaxed<uint8_t> calibrationSent[kMaxRobots];
extern Relaxed<uint8_t> calibrateOdomSent[kMaxRobots];

// Sensor side.
extern Relaxed<int32_t> proxValue[kProxPerRobot * kMaxRobots];
extern Relaxed<int32_t> proxAmbientValue[kProxPerRobot * kMaxRobots];
extern Relaxed<int32_t> groundValue[kGroundPerRobot * kMaxRobots];
extern Relaxed<int32_t> groundAmbientValue[kGroundPerRobot * kMaxRobots];
extern Relaxed<int32_t> accX[kMaxRobots];
extern Relaxed<int32_t> accY[kMaxRobots];
extern Relaxed<int32_t> accZ[kMaxRobots];
extern Relaxed<uint32_t> batteryAdc[kMaxRobots];
extern Relaxed<uint8_t> selector[kMaxRobots];
extern Relaxed<uint8_t> tvRemote[kMaxRobots];
extern Relaxed<uint8_t> flagsRX[kMaxRobots];
extern Relaxed<int32_t> leftMotSteps[kMaxRobots];
extern Relaxed<int32_t> rightMotSteps[kMaxRobots];
extern Relaxed<int32_t> odomTheta[kMaxRobots];
extern Relaxed<int32_t> odomXpos[kMaxRobots];
extern Relaxed<int32_t> odomYpos[kMaxRobots];
extern Relaxed<uint8_t> lastMessageSentFlag[kMaxRobots];

// Derived on demand by getBatteryAdc, read by getBatteryPercent.
extern Relaxed<int32_t> batteryPercent[kMaxRobots];

// Link statistics: touched by the communication thread; errorPercentage also by getRFQuality
// under mutexThread.
extern double numOfErrors[kMaxRobots];
extern double errorPercentage[kMaxRobots];
extern double numOfPackets;

// The two radio packets; only the communication thread touches them once communication runs.
extern uint8_t TX_buffer[kPacketSize];
extern uint8_t RX_buffer[kPacketSize];

// The locks live as long as the process, so calls before a start or after a stop still find them.
extern std::mutex mutexTx;
extern std::mutex mutexRx;
extern std::mutex mutexThread;

void setMutexTx();
void freeMutexTx();
void setMutexRx();
void freeMutexRx();
void setMutexThread();
void freeMutexThread();

// Index of the first registered robot with this address, or -1. No lock; it reads an index of
// robotAddress, so whoever writes robotAddress calls indexRobotAddresses() afterwards.
int32_t getIdFromAddress(int32_t address);

// Rebuilds the address index from robotAddress. Takes no mutex; concurrent calls wait for each other
// and lookups meanwhile read the table directly.
void indexRobotAddresses();

// 1 when the robot index is in the packet group being exchanged, else 0.
int32_t checkConcurrency(int32_t index);

// Clears the robot's colours, speeds, small LEDs and both flag bytes. Takes no lock itself.
void resetRobotData(int32_t index);

enum class Side { Tx, Rx };

inline void lockSide(Side side) {
  side == Side::Tx ? setMutexTx() : setMutexRx();
}
inline void unlockSide(Side side) {
  side == Side::Tx ? freeMutexTx() : freeMutexRx();
}

// The per-robot calling order: look up, ask the lock decision, give the unregistered result for an
// unknown address, otherwise run the access, under the side's lock only when the decision says so.
template <class R, class Access> R withRobot(int32_t address, Side side, R unregistered, Access &&access) {
  const int32_t index = getIdFromAddress(address);
  const int32_t mustLock = checkConcurrency(index);
  if (index < 0) {
    return unregistered;
  }
  if (mustLock) {
    lockSide(side);
  }
  R result = access(index);
  if (mustLock) {
    unlockSide(side);
  }
  return result;
}

template <class Access> void withRobot(int32_t address, Side side, Access &&access) {
  withRobot(address, side, 0, [&](int32_t index) {
    access(index);
    return 0;
  });
}

// Locks one side for the whole of an operation over all robots.
class SideLock {
public:
  explicit SideLock(Side side) : side_(side) { lockSide(side_); }
  ~SideLock() { unlockSide(side_); }
  SideLock(const SideLock &) = delete;
  SideLock &operator=(const SideLock &) = delete;

private:
  Side side_;
};

} // namespace morvik
