#include "exchange.h"

#include <cstdio>

#include "flag-bits.h"
#include "packet-codec.h"
#include "robot-table.h"
#include "usb-comm/usb-comm.h"

namespace morvik {

namespace {

constexpr int32_t kCommandPacketLength = 61;
constexpr uint8_t kSendsPerCalibrationRequest = 3;

// Counts one more send for each robot of the group and withdraws calibration requests that have
// now gone out three times. Needs mutexTx.
void countSends(int32_t first) {
  for (int32_t i = first; i < first + kRobotsPerGroup; ++i) {
    ++calibrationSent[i];
    ++calibrateOdomSent[i];
    if (calibrationSent[i] >= kSendsPerCalibrationRequest) {
      flagsTX[2 * i] &= withoutBits(kFlagCalibrateSensors);
    }
    if (calibrateOdomSent[i] >= kSendsPerCalibrationRequest) {
      flagsTX[2 * i + 1] &= withoutBits(kFlagCalibrateOdometry);
    }
  }
}

// Delivery, decode and error counting for the reply just received. Needs mutexRx.
void takeReply(int32_t group) {
  const int32_t first = kRobotsPerGroup * group;
  for (int32_t i = first; i < first + kRobotsPerGroup; ++i) {
    // 0 -> 1 -> 2: from the second exchange on, the packet was built after the last reset.
    if (lastMessageSentFlag[i] == 0) {
      lastMessageSentFlag[i] = 1;
    } else if (lastMessageSentFlag[i] == 1) {
      lastMessageSentFlag[i] = 2;
    }
  }
  const uint32_t registered = currNumRobots;
  for (int32_t k = 0; k < kRobotsPerGroup; ++k) {
    const int32_t i = first + k;
    const uint8_t *slot = RX_buffer + kReplySlotSize * k;
    if (replyCarriesData(slot[0])) {
      if (lastMessageSentFlag[i] == 2) {
        lastMessageSentFlag[i] = 3;
      }
      decodeReplySlot(i, slot);
    } else if (static_cast<uint32_t>(i) < registered) {
      // Empty slots of a partly filled group are not robots; counting them would push the
      // first link quality of a robot registered there later below 0.
      numOfErrors[i] += 1.0;
    }
  }
}

} // namespace

void transferData() {
  const int32_t group = currPacketId;
  const int32_t first = kRobotsPerGroup * group;

  setMutexTx();
  buildCommandSlots(group, TX_buffer);
  freeMutexTx();

  if (usb_send(TX_buffer, kCommandPacketLength) < 0) {
    std::puts("send error!");
  }

  setMutexTx();
  countSends(first);
  freeMutexTx();

  for (int32_t k = 0; k < kRobotsPerGroup; ++k) {
    RX_buffer[kReplySlotSize * k] = 0;
  }
  if (usb_receive(RX_buffer, kPacketSize) < 0) {
    std::puts("receive error!");
  }

  setMutexRx();
  takeReply(group);
  freeMutexRx();
}

} // namespace morvik
