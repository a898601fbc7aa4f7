#include "exchange.h"

#include <atomic>
#include <climits>
#include <cstdio>

#include "clock.h"
#include "command-timeout.h"
#include "flag-bits.h"
#include "packet-codec.h"
#include "reconnect.h"
#include "recorder.h"
#include "robot-table.h"
#include "usb-comm/usb-comm.h"

namespace morvik {

namespace {

constexpr int32_t kCommandPacketLength = 61;
constexpr uint8_t kSendsPerCalibrationRequest = 3;

std::atomic<uint64_t> exchanges{0};
std::atomic<int64_t> lastExchangeMicros{0};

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
// A reply answers this exchange's packet only when the packet went out (`sent`); of it, only the
// slots within the first `received` bytes arrived whole, the rest still hold an earlier reply. A
// slot whose index got a new address since the build carries the previous robot's reply.
uint8_t takeReply(int32_t group, bool sent, int32_t received, const int32_t *builtFor, int64_t now) {
  const int32_t first = kRobotsPerGroup * group;
  const uint32_t registered = currNumRobots;
  uint8_t decoded = 0;
  for (int32_t k = 0; k < kRobotsPerGroup; ++k) {
    const int32_t i = first + k;
    if (robotAddress[i] != builtFor[k]) {
      continue;
    }
    // 0 -> 1 -> 2: from the second exchange on, the packet was built after the last reset.
    if (sent && lastMessageSentFlag[i] == 0) {
      lastMessageSentFlag[i] = 1;
    } else if (sent && lastMessageSentFlag[i] == 1) {
      lastMessageSentFlag[i] = 2;
    }
    const uint8_t *slot = RX_buffer + kReplySlotSize * k;
    const bool whole = sent && received >= kReplySlotSize * (k + 1);
    // Empty slots of a partly filled group are not robots; counting them would push the
    // first link quality of a robot registered there later below 0.
    const bool robot = static_cast<uint32_t>(i) < registered;
    if (robot) {
      numOfExchanges[i] += 1.0;
    }
    if (whole && replyCarriesData(slot[0])) {
      if (lastMessageSentFlag[i] == 2) {
        lastMessageSentFlag[i] = 3;
      }
      decodeReplySlot(i, slot);
      decoded |= static_cast<uint8_t>(1u << k);
      lastReplyAt[i] = now + 1;
      missedReplies[i] = 0;
    } else if (robot) {
      numOfErrors[i] += 1.0;
      if (missedReplies[i] < INT32_MAX) {
        ++missedReplies[i];
      }
    }
  }
  return decoded;
}

} // namespace

void transferData() {
  const int32_t group = currPacketId;
  const int32_t first = kRobotsPerGroup * group;
  int32_t builtFor[kRobotsPerGroup];
  const int64_t start = nowMicros();

  setMutexTx();
  applyCommandTimeout(first, kRobotsPerGroup, start); // so that this very packet carries the stop
  buildCommandSlots(group, TX_buffer);
  for (int32_t k = 0; k < kRobotsPerGroup; ++k) {
    builtFor[k] = robotAddress[first + k];
  }
  freeMutexTx();

  const int32_t sendResult = usb_send(TX_buffer, kCommandPacketLength);
  const bool sent = sendResult >= 0;
  if (!sent) {
    // With auto reconnect a lost base station is told once by the wait for it, not by an error pair.
    if (!mustWaitForBaseStation()) {
      std::puts("send error!");
    }
  } else {
    // Only a packet that went out carries a calibration request to the robot.
    setMutexTx();
    countSends(first);
    freeMutexTx();
  }

  for (int32_t k = 0; k < kRobotsPerGroup; ++k) {
    RX_buffer[kReplySlotSize * k] = 0;
  }
  // Read even after a failed send: it takes up a reply left unread, so the next one is fresh.
  int32_t received = 0;
  const int32_t receiveResult = usb_receive(RX_buffer, kPacketSize, &received);
  if (receiveResult < 0 && !mustWaitForBaseStation()) {
    std::puts("receive error!");
  }

  const int64_t end = nowMicros();
  setMutexRx();
  const uint8_t decoded = takeReply(group, sent, received, builtFor, end);
  freeMutexRx();
  exchanges.fetch_add(1, std::memory_order_relaxed);
  lastExchangeMicros.store(end - start, std::memory_order_relaxed);

  if (recorder::wanted()) {
    recorder::recordExchange(group, TX_buffer, RX_buffer, sendResult, receiveResult, received, decoded);
  }
}

uint64_t exchangeCount() {
  return exchanges.load(std::memory_order_relaxed);
}

int64_t lastExchangeDurationMicros() {
  return lastExchangeMicros.load(std::memory_order_relaxed);
}

} // namespace morvik
