#include "robot-table.h"

#include <type_traits>

#include <atomic>

namespace morvik {

Relaxed<uint32_t> currNumRobots;
Relaxed<int32_t> currPacketId;
Relaxed<uint8_t> stopTransmissionFlag;
Relaxed<uint8_t> usbCommOpenedFlag;

#define MORVIK_DEFINE_COLUMN(type, name, perRobot, side)                                                     \
  TableCell<ColumnSide::side, type> name[(perRobot)*kMaxRobots];
MORVIK_ROBOT_TABLE_COLUMNS(MORVIK_DEFINE_COLUMN)
#undef MORVIK_DEFINE_COLUMN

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

namespace {

// The address index: for each address in robotAddress, the first table index holding it, over all
// kMaxRobots entries (whether that index is registered is the robot count's to say). Open addressing
// with linear probing in more than twice the capacity, so a lookup reads one or two slots.
constexpr uint32_t kIndexSlots = 256;
constexpr uint32_t kIndexShift = 24; // hash bits: 32 - log2(kIndexSlots)
static_assert(kIndexSlots >> (32 - kIndexShift) == 1 && kIndexSlots > 2 * kMaxRobots);

// A slot holds the address in its high half and the table index + 1 in its low half; 0 is empty.
std::atomic<uint64_t> addressSlots[kIndexSlots];
// Even and not 0: the slots describe robotAddress as of the last rebuild. Odd: a rebuild is under
// way. 0: never built. A lookup that sees the version change under it reads the table instead.
std::atomic<uint32_t> addressIndexVersion{0};

uint32_t firstSlot(int32_t address) {
  return (static_cast<uint32_t>(address) * 0x9E3779B1u) >> kIndexShift;
}

uint64_t slotValue(int32_t address, uint32_t index) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(address)) << 32) | (index + 1);
}

int32_t scanAddresses(int32_t address, uint32_t count) {
  for (uint32_t index = 0; index < count && index < static_cast<uint32_t>(kMaxRobots); ++index) {
    if (robotAddress[index] == address) {
      return static_cast<int32_t>(index);
    }
  }
  return -1;
}

// The first index holding the address as the index has it, kMaxRobots when it holds none, or -1
// when a rebuild got in the way.
int32_t indexedAddress(int32_t address) {
  const uint32_t version = addressIndexVersion.load(std::memory_order_acquire);
  if (version == 0 || (version & 1) != 0) {
    return -1;
  }
  int32_t found = kMaxRobots;
  const uint64_t wanted = static_cast<uint64_t>(static_cast<uint32_t>(address));
  uint32_t s = firstSlot(address);
  for (uint32_t probes = 0; probes < kIndexSlots; ++probes, s = (s + 1) % kIndexSlots) {
    // Acquire: a slot written by a rebuild that began after `version` makes the check below see it.
    const uint64_t slot = addressSlots[s].load(std::memory_order_acquire);
    if (slot == 0) {
      break;
    }
    if ((slot >> 32) == wanted) {
      found = static_cast<int32_t>(slot & 0xFFFFFFFFu) - 1;
      break;
    }
  }
  return addressIndexVersion.load(std::memory_order_relaxed) == version ? found : -1;
}

} // namespace

void indexRobotAddresses() {
  // One rebuild at a time: the version stays odd while the slots change.
  uint32_t version = addressIndexVersion.load(std::memory_order_relaxed);
  while ((version & 1) != 0 ||
         !addressIndexVersion.compare_exchange_weak(version, version + 1, std::memory_order_acquire,
                                                    std::memory_order_relaxed)) {
    version = addressIndexVersion.load(std::memory_order_relaxed);
  }
  // Release: a lookup that reads any of these slots also sees the odd version.
  for (auto &slot : addressSlots) {
    slot.store(0, std::memory_order_release);
  }
  for (uint32_t index = 0; index < static_cast<uint32_t>(kMaxRobots); ++index) {
    const int32_t address = robotAddress[index];
    uint32_t s = firstSlot(address);
    uint64_t slot = addressSlots[s].load(std::memory_order_relaxed);
    while (slot != 0 && (slot >> 32) != static_cast<uint32_t>(address)) {
      s = (s + 1) % kIndexSlots;
      slot = addressSlots[s].load(std::memory_order_relaxed);
    }
    if (slot == 0) { // else a lower index holds the address already: the first one wins
      addressSlots[s].store(slotValue(address, index), std::memory_order_release);
    }
  }
  addressIndexVersion.store(version + 2, std::memory_order_release);
}

int32_t getIdFromAddress(int32_t address) {
  const int32_t indexed = indexedAddress(address);
  const uint32_t count = currNumRobots;
  if (indexed >= kMaxRobots) {
    return -1;
  }
  // The index answers for the table as it was at its last rebuild; an entry the table no longer
  // holds, or a rebuild under way, sends the lookup to the table itself.
  if (indexed >= 0 && robotAddress[indexed] == address) {
    return static_cast<uint32_t>(indexed) < count ? indexed : -1;
  }
  return scanAddresses(address, count);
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
  speedStamp[index] = 0;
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
  forEachColumn([index](const ColumnInfo &column, auto &cells) {
    if (column.side == ColumnSide::Sensor || column.side == ColumnSide::Delivery ||
        column.side == ColumnSide::Derived || column.side == ColumnSide::Health) {
      // Entries per robot from the array itself, so that the compiler sees every access in bounds.
      constexpr int perRobot = std::extent_v<std::remove_reference_t<decltype(cells)>> / kMaxRobots;
      for (int k = 0; k < perRobot; ++k) {
        cells[perRobot * index + k] = 0;
      }
    }
  });
}

} // namespace morvik
