// Starting and stopping communication, registering robots, and waiting for delivery.
#include <morvik-link.h>

#include <cstdio>
#include <system_error>
#include <thread>

#include "clock.h"
#include "comm-thread.h"
#include "pacing.h"
#include "packet-codec.h"
#include "robot-table.h"
#include "usb-comm/usb-comm.h"

using namespace morvik;

namespace {

constexpr uint32_t kRegistrationWaitMicros = 100'000;

std::thread commThread;

bool validRobotCount(int32_t numRobots) {
  return numRobots >= 0 && numRobots <= kMaxRobots;
}

} // namespace

extern "C" {

void startCommunication(const int32_t *robotAddr, int32_t numRobots) {
  if (usbCommOpenedFlag == 1) {
    return;
  }
  openCommunication(); // a missing base station is reported there; the table works regardless
  TX_buffer[0] = kPacketHeader;
  // The three locks are process-wide objects that need no set-up here.
  commThreadEndRequested.store(false, std::memory_order_release);
  try {
    commThread = std::thread(CommThread, nullptr);
  } catch (const std::system_error &) {
    std::fputs("Error creating thread\n", stderr);
  }
  setRobotAddresses(robotAddr, numRobots);
  usbCommOpenedFlag = 1;
}

void stopCommunication(void) {
  if (usbCommOpenedFlag != 1) {
    return;
  }
  if (commThread.joinable()) {
    commThreadEndRequested.store(true, std::memory_order_release);
    commThread.join();
  }
  closeCommunication();
  usbCommOpenedFlag = 0;
}

void setRobotAddresses(const int32_t *robotAddr, int32_t numRobots) {
  if (!validRobotCount(numRobots)) {
    return; // a count outside the table would write past it; keep the registration as it is
  }
  {
    SideLock lock(Side::Tx);
    for (int32_t i = 0; i < numRobots; ++i) {
      robotAddress[i] = robotAddr[i];
      resetRobotData(i);
    }
    indexRobotAddresses();
  }
  currNumRobots = static_cast<uint32_t>(numRobots);
  // One wait for the first robot of each packet group, then one for the last robot.
  for (int32_t off = 0; off < numRobots; off += kRobotsPerGroup) {
    waitForUpdate(robotAddr[off], kRegistrationWaitMicros);
  }
  if (numRobots >= 1) {
    waitForUpdate(robotAddr[numRobots - 1], kRegistrationWaitMicros);
  }
}

void setRobotAddress(int32_t robotIndex, int32_t robotAddr) {
  if (robotIndex < 0 || static_cast<uint32_t>(robotIndex) >= currNumRobots) {
    return;
  }
  const int32_t mustLock = checkConcurrency(robotIndex);
  if (mustLock) {
    setMutexTx();
  }
  robotAddress[robotIndex] = robotAddr;
  resetRobotData(robotIndex);
  if (mustLock) {
    freeMutexTx();
  }
  indexRobotAddresses();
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
    if (nowMicros() - start > static_cast<int64_t>(us)) {
      return 1;
    }
    deliveryPollStep(start + static_cast<int64_t>(us));
  }
}

int32_t sendMessageToRobot(int32_t robotAddr, uint8_t red, uint8_t green, uint8_t blue, const uint8_t *flags,
                           int8_t left, int8_t right, uint8_t leds, uint32_t us) {
  setRobotAddresses(&robotAddr, 1);
  setCompletePacket(robotAddr, red, green, blue, flags, left, right, leds);
  return waitForUpdate(robotAddr, us);
}

} // extern "C"
