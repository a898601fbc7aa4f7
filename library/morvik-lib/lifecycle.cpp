// Starting and stopping communication, registering robots, and waiting for delivery.
#include <morvik-link.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "clock.h"
#include "comm-thread.h"
#include "exchange.h"
#include "pacing.h"
#include "packet-codec.h"
#include "realtime.h"
#include "reconnect.h"
#include "robot-table.h"
#include "usb-comm/usb-comm.h"

using namespace morvik;

namespace {

constexpr uint32_t kRegistrationWaitMicros = 100'000;
// What the exit handler gives the robots' stops, on top of one rotation of the packet groups.
constexpr int64_t kExitStopMicros = 200'000;

std::thread commThread;

// Serialises start, stop and registration: concurrent starts, stops and registrations each see the
// state the previous one left, so a stop during a start takes effect once the start is done.
std::mutex lifecycleMutex;

// True while the thread runs and no stop has begun: only then can a delivery wait succeed.
std::atomic<bool> commRunning{false};

bool validRobotCount(int32_t numRobots) {
  return numRobots >= 0 && numRobots <= kMaxRobots;
}

// Packet groups that a lower count takes out of the rotation are served once more with their
// cleared rows, so that their robots are told to stop too, however slow the transfers are. The
// robots there stay registered until then. While the old count still rotates, `was` + 1 exchanges
// after the clear have built every leaving group at least once after it (the +1: an exchange in
// flight may have been built before), so the wait is bounded by exchanges, not by time; it ends
// earlier once each leaving group's packet has gone out, and at once when nothing is exchanged.
void serveLeavingGroups(uint32_t before, uint32_t after) {
  const uint32_t kept = std::max<uint32_t>(packetGroups(after), 1); // group 0 is served even with no robot
  const uint32_t was = packetGroups(before);
  const auto exchanging = [] {
    return commRunning.load(std::memory_order_acquire) && stopTransmissionFlag != 1 && !mustWaitForBaseStation();
  };
  if (kept >= was || !exchanging()) {
    return;
  }
  {
    SideLock lock(Side::Rx);
    for (uint32_t group = kept; group < was; ++group) {
      lastMessageSentFlag[kRobotsPerGroup * group] = 0;
    }
  }
  const uint64_t enough = exchangeCount() + was + 1;
  while (exchanging() && exchangeCount() < enough) {
    // Delivery state 2: a packet built after the reset, so after the clear, went out.
    bool allSent = true;
    for (uint32_t group = kept; group < was; ++group) {
      allSent = allSent && lastMessageSentFlag[kRobotsPerGroup * group] >= 2;
    }
    if (allSent) {
      return;
    }
    deliveryPollStep(nowMicros() + kRegistrationWaitMicros);
  }
}

// Writes the registration: the list at indexes 0.., cleared command rows there, and cleared command
// rows at the indexes that leave it, so that the robots still served there are told to stop.
// Robots new at an index also lose the previous robot's sensor row. Needs lifecycleMutex.
bool storeRegistration(const int32_t *robotAddr, int32_t numRobots) {
  if (!validRobotCount(numRobots) || (robotAddr == nullptr && numRobots > 0)) {
    return false; // a count outside the table would write past it; keep the registration as it is
  }
  const uint32_t before = currNumRobots;
  bool newcomer[kMaxRobots] = {};
  {
    SideLock lock(Side::Tx);
    for (int32_t i = 0; i < numRobots; ++i) {
      newcomer[i] = assignRobotAddress(i, robotAddr[i]);
    }
    for (uint32_t i = static_cast<uint32_t>(numRobots); i < before && i < static_cast<uint32_t>(kMaxRobots);
         ++i) {
      resetRobotData(static_cast<int32_t>(i));
    }
    indexRobotAddresses();
  }
  {
    SideLock lock(Side::Rx);
    for (int32_t i = 0; i < numRobots; ++i) {
      if (newcomer[i]) {
        resetSensorData(i);
      }
    }
  }
  serveLeavingGroups(before, static_cast<uint32_t>(numRobots));
  currNumRobots = static_cast<uint32_t>(numRobots);
  return true;
}

// One wait for the first robot of each packet group, then one for the last robot.
void registrationWaits(const int32_t *robotAddr, int32_t numRobots) {
  for (int32_t off = 0; off < numRobots; off += kRobotsPerGroup) {
    waitForUpdate(robotAddr[off], kRegistrationWaitMicros);
  }
  if (numRobots >= 1) {
    waitForUpdate(robotAddr[numRobots - 1], kRegistrationWaitMicros);
  }
}

// How long one rotation of the packet groups takes now: each group's exchange takes the pacing's
// 4 ms, or longer when the transfers are slower than that.
int64_t rotationMicros() {
  const int64_t perExchange = std::max<int64_t>(kExchangeSpacingMicros, lastExchangeDurationMicros());
  return static_cast<int64_t>(std::max<uint32_t>(packetGroups(currNumRobots), 1)) * perExchange;
}

// A program that returns from main or calls exit while communicating must end normally: the
// thread is stopped before static destruction would find it still running. A robot keeps its last
// command, so the robots are told to stop first, also when the program had paused the exchanges.
void stopAtExit() {
  if (usbCommOpenedFlag == 1 && commRunning.load(std::memory_order_acquire)) {
    resumeTransferData();
    stopRobots(static_cast<uint32_t>(kExitStopMicros + std::min<int64_t>(rotationMicros(), UINT32_MAX / 2)));
  }
  stopCommunication();
}

void stopAtExitOnce() {
  static bool registered = false; // under lifecycleMutex
  if (!registered) {
    registered = std::atexit(stopAtExit) == 0;
  }
}

} // namespace

extern "C" {

void startCommunication(const int32_t *robotAddr, int32_t numRobots) {
  std::lock_guard lifecycle(lifecycleMutex);
  if (usbCommOpenedFlag == 1) {
    return;
  }
  openCommunication(); // a missing base station is reported there; the table works regardless
  TX_buffer[0] = kPacketHeader;
  // The three locks are process-wide objects that need no set-up here.
  commThreadEndRequested.store(false, std::memory_order_release);
  realtimeFromEnvironment(); // the thread takes the priority as it starts
  clockCommunicationStarts();
  try {
    commThread = std::thread(CommThread, nullptr);
    commRunning.store(true, std::memory_order_release);
  } catch (const std::system_error &) {
    std::fputs("Error creating thread\n", stderr);
    clockCommunicationEnds();
  }
  stopAtExitOnce();
  if (storeRegistration(robotAddr, numRobots)) {
    registrationWaits(robotAddr, numRobots);
  }
  usbCommOpenedFlag = 1;
}

void stopCommunication(void) {
  std::lock_guard lifecycle(lifecycleMutex);
  if (usbCommOpenedFlag != 1) {
    return;
  }
  commRunning.store(false, std::memory_order_release); // delivery waits give up from now on
  if (commThread.joinable()) {
    commThreadEndRequested.store(true, std::memory_order_release);
    clockCommunicationEnds();
    try {
      commThread.join();
    } catch (const std::system_error &) {
      commThread.detach(); // only when called on the thread itself, which the library never does
    }
  }
  closeCommunication();
  usbCommOpenedFlag = 0;
}

void setRobotAddresses(const int32_t *robotAddr, int32_t numRobots) {
  bool stored = false;
  {
    std::lock_guard lifecycle(lifecycleMutex);
    stored = storeRegistration(robotAddr, numRobots);
  }
  // The waits need no lock: a registration or stop meanwhile only ends them early.
  if (stored) {
    registrationWaits(robotAddr, numRobots);
  }
}

void setRobotAddress(int32_t robotIndex, int32_t robotAddr) {
  {
    std::lock_guard lifecycle(lifecycleMutex);
    if (robotIndex < 0 || static_cast<uint32_t>(robotIndex) >= currNumRobots) {
      return;
    }
    const int32_t mustLock = checkConcurrency(robotIndex);
    if (mustLock) {
      setMutexTx();
    }
    const bool newcomer = assignRobotAddress(robotIndex, robotAddr);
    if (mustLock) {
      freeMutexTx();
    }
    indexRobotAddresses();
    if (newcomer) {
      SideLock lock(Side::Rx);
      resetSensorData(robotIndex);
    }
  }
  waitForUpdate(robotAddr, kRegistrationWaitMicros);
}

void resetMessageIsSentFlag(int32_t robotAddr) {
  withRobot(robotAddr, Side::Rx, [](int32_t i) { lastMessageSentFlag[i] = 0; });
}

uint8_t messageIsSent(int32_t robotAddr) {
  return withRobot<uint8_t>(robotAddr, Side::Rx, 0xFF, [](int32_t i) {
    return static_cast<uint8_t>(lastMessageSentFlag[i] == 3 ? 1 : 0);
  });
}

int32_t waitForUpdate(int32_t robotAddr, uint32_t us) {
  const int64_t start = nowMicros();
  if (getIdFromAddress(robotAddr) < 0) {
    return -1; // nothing can be delivered to an unknown robot; do not report it as delivered
  }
  resetMessageIsSentFlag(robotAddr);
  while (true) {
    const uint8_t sent = messageIsSent(robotAddr);
    if (sent == 1) {
      return 0;
    }
    if (sent == 0xFF) {
      return -1; // unregistered while waiting
    }
    if (!commRunning.load(std::memory_order_acquire)) {
      return 1; // stopped: nothing more can be delivered
    }
    if (nowMicros() - start > static_cast<int64_t>(us)) {
      return 1;
    }
    deliveryPollStep(start + static_cast<int64_t>(us));
  }
}

int32_t stopRobots(uint32_t timeoutUs) {
  const int64_t start = nowMicros();
  {
    SideLock lock(Side::Tx);
    const uint32_t count = std::min<uint32_t>(currNumRobots, kMaxRobots);
    for (uint32_t i = 0; i < count; ++i) {
      speedStamp[i] = 0; // a deliberate stop, not one of the command timeout's
      leftSpeed[i] = 0;
      rightSpeed[i] = 0;
    }
  }
  {
    // After the stores: a packet counted as delivered from now on was built with the stops.
    SideLock lock(Side::Rx);
    const uint32_t count = std::min<uint32_t>(currNumRobots, kMaxRobots);
    for (uint32_t i = 0; i < count; ++i) {
      lastMessageSentFlag[i] = 0;
    }
  }
  while (true) {
    const uint32_t count = std::min<uint32_t>(currNumRobots, kMaxRobots);
    int32_t unconfirmed = 0;
    for (uint32_t i = 0; i < count; ++i) {
      unconfirmed += lastMessageSentFlag[i] == 3 ? 0 : 1;
    }
    if (unconfirmed == 0 || !commRunning.load(std::memory_order_acquire) ||
        nowMicros() - start > static_cast<int64_t>(timeoutUs)) {
      return unconfirmed;
    }
    deliveryPollStep(start + static_cast<int64_t>(timeoutUs));
  }
}

int32_t sendMessageToRobot(int32_t robotAddr, uint8_t red, uint8_t green, uint8_t blue, const uint8_t *flags,
                           int8_t left, int8_t right, uint8_t leds, uint32_t us) {
  if (flags == nullptr) {
    return -1; // no command to send: the registration stays as it is
  }
  setRobotAddresses(&robotAddr, 1);
  setCompletePacket(robotAddr, red, green, blue, flags, left, right, leds);
  return waitForUpdate(robotAddr, us);
}

} // extern "C"
