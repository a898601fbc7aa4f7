#include "table-fixture.h"

#include <cstring>
#include <mutex>

namespace morvik::testing {

void clearTable() {
  std::scoped_lock lock(mutexTx, mutexRx, mutexThread);
  forEachColumn([](const ColumnInfo &, auto &cells) {
    for (auto &cell : cells) {
      cell = 0;
    }
  });
  currNumRobots = 0;
  currPacketId = 0;
  stopTransmissionFlag = 0;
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
