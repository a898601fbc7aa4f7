/*
 * Clears, fills and reads the robot table through its column list, so a column added to that list
 * is covered here too. Writing and reading a sensor row share one walk, which makes the n-th value
 * stored the n-th value returned.
 */
#include "table-fixture.h"

#include <cstring>
#include <mutex>
#include <type_traits>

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
  // Lookups go through a separate index, so it is rebuilt once the addresses are zeroed.
  indexRobotAddresses();
  setCommandTimeout(0);
}

namespace {
template <class T> void setCell(Relaxed<T> &cell, int32_t value) {
  cell = static_cast<T>(value);
}
// The column check in visitSensorRow is a run-time if, so the visitor is compiled for double
// columns as well and needs this overload.
void setCell(double &, int32_t) {} // statistics are no sensor cells; never visited

// Every sensor cell of the robot's row, battery percentage included, in the column list's order.
template <class Visit> void visitSensorRow(int32_t i, Visit &&visit) {
  forEachColumn([&](const ColumnInfo &column, auto &cells) {
    if (column.side == ColumnSide::Sensor || column.side == ColumnSide::Derived) {
      // With 8 cells per robot, the row of index 2 starts at cell 16.
      constexpr int perRobot = std::extent_v<std::remove_reference_t<decltype(cells)>> / kMaxRobots;
      for (int k = 0; k < perRobot; ++k) {
        visit(cells[perRobot * i + k]);
      }
    }
  });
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

// Takes no lock and does not check the length: pass at most kMaxRobots addresses.
void registerDirectly(const std::vector<int32_t> &addresses) {
  uint32_t n = 0;
  for (int32_t address : addresses) {
    robotAddress[n++] = address;
  }
  indexRobotAddresses();
  currNumRobots = n;
}

} // namespace morvik::testing
