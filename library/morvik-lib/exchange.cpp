#include "exchange.h"

#include <cstdio>

#include "flag-bits.h"
#include "packet-codec.h"
#include "recorder.h"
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

// Delivery, decode and error counting for the reply just received; returns the slots decoded into
// the table (bit k = slot k). Needs mutexRx.
uint8_t takeReply(int32_t group) {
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
  uint8_t decoded = 0;
  for (int32_t k = 0; k < kRobotsPerGroup; ++k) {
    const int32_t i = first + k;
    const uint8_t *slot = RX_buffer + kReplySlotSize * k;
    if (replyCarriesData(slot[0])) {
      if (lastMessageSentFlag[i] == 2) {
        lastMessageSentFlag[i] = 3;
      }
      decodeReplySlot(i, slot);
      decoded |= static_cast<uint8_t>(1u << k);
    } else if (static_cast<uint32_t>(i) < registered) {
      // Empty slots of a partly filled group are not robots; counting them would push the
      // first link quality of a robot registered there later below 0.
      numOfErrors[i] += 1.0;
    }
  }
  return decoded;
}

} // namespace

void transferData() {
  const int32_t group = currPacketId;
  const int32_t first = kRobotsPerGroup * group;

  setMutexTx();
  buildCommandSlots(group, TX_buffer);
  freeMutexTx();

  const int32_t sent = usb_send(TX_buffer, kCommandPacketLength);
  if (sent < 0) {
    std::puts("send error!");
  }

  setMutexTx();
  countSends(first);
  freeMutexTx();

  for (int32_t k = 0; k < kRobotsPerGroup; ++k) {
    RX_buffer[kReplySlotSize * k] = 0;
  }
  const int32_t received = usb_receive(RX_buffer, kPacketSize);
  if (received < 0) {
    std::puts("receive error!");
  }

  setMutexRx();
  const uint8_t decoded = takeReply(group);
  freeMutexRx();

  if (recorder::wanted()) {
    recorder::recordExchange(group, TX_buffer, RX_buffer, sent, received, decoded);
  }
}

} // namespace morvik
