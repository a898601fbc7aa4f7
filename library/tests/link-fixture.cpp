/*
 * Drives the library against the simulated base station and reads back what was sent. The waiting
 * helpers note a counter, then poll through eventually until it has moved on. LinkTest gives each
 * test stopped communication and a reset simulator; ManualExchangeTest opens the connection
 * itself, so that the test's own calls to transferData make the exchanges.
 */
#include "link-fixture.h"

#include <thread>

#include "morvik-lib/comm-thread.h"
#include "morvik-lib/exchange.h"
#include "morvik-lib/packet-codec.h"
#include "usb-comm/usb-comm.h"

namespace morvik::testing {

int32_t slotAddress(const sim::CommandRecord &record, int k) {
  return (slotByte(record, k, 13) << 8) | slotByte(record, k, 14);
}

uint8_t slotByte(const sim::CommandRecord &record, int k, int b) {
  // One header byte comes before the 15-byte slots: byte 13 of slot 2 is at 1 + 30 + 13 = 44.
  return record.bytes[1 + 15 * k + b];
}

bool exchangesPass(uint64_t more) {
  const uint64_t target = sim::commandCount() + more;
  return eventually([target] { return sim::commandCount() >= target; });
}

bool communicationPaused() {
  const uint64_t turns = commThreadPauseTurns.load(std::memory_order_acquire);
  // Strictly greater, so turns counted during an earlier pause do not satisfy the wait.
  return eventually([turns] { return commThreadPauseTurns.load(std::memory_order_acquire) > turns; });
}

bool pauseTurnsPass(uint64_t more) {
  const uint64_t target = commThreadPauseTurns.load(std::memory_order_acquire) + more;
  return eventually([target] { return commThreadPauseTurns.load(std::memory_order_acquire) >= target; });
}

bool deliveredOrAnswers(int32_t address) {
  return messageIsSent(address) == 1 || waitForUpdate(address, 10'000'000) == 0;
}

bool baseStationStateBecomes(int32_t state) {
  return eventually([state] { return getBaseStationState() == state; });
}

void LinkTest::SetUp() {
  // Stopped before the reset, so that no running exchange reaches the simulator while its state is
  // cleared.
  stopCommunication();
  setAutoReconnect(0);
  sim::reset();
  TableTest::SetUp();
}

void LinkTest::TearDown() {
  stopCommunication();
  setAutoReconnect(0);
  TableTest::TearDown();
  sim::reset();
}

void ManualExchangeTest::SetUp() {
  LinkTest::SetUp();
  ASSERT_EQ(openCommunication(), 0);
  TX_buffer[0] = kPacketHeader;
}

void ManualExchangeTest::TearDown() {
  closeCommunication();
  LinkTest::TearDown();
}

void ManualExchangeTest::clearTableKeepingHeader() {
  clearTable();
  TX_buffer[0] = kPacketHeader;
}

void ManualExchangeTest::exchange(int32_t group, int count) {
  currPacketId = group;
  for (int n = 0; n < count; ++n) {
    transferData();
  }
}

void ManualExchangeTest::exchangeGroupsInTurn(
    int count, const std::vector<int32_t> &robots,
    const std::function<void(int n, int slot, int32_t address)> &served) {
  for (int n = 0; n < count; ++n) {
    const int32_t group = n % 2;
    exchange(group);
    for (int slot = 0; slot < 4; ++slot) {
      // With six robots, group 1 reports indexes 4 and 5; slots 2 and 3 are skipped.
      const size_t index = static_cast<size_t>(4 * group + slot);
      if (index < robots.size()) {
        served(n, slot, robots[index]);
      }
    }
  }
}

} // namespace morvik::testing
