// The robot table: everything the library knows about up to 100 robots, as fixed arrays indexed
// by robot index, plus the registration and progress scalars and the three locks.
//
// Command side (written by setters, read into the command packet): guarded by mutexTx.
// Sensor side (written from reply packets, read by getters): guarded by mutexRx.
// A per-robot call takes its side's lock only when its robot is in the packet group being
// exchanged (checkConcurrency); all other accesses are relaxed atomics.
#pragma once

#include <morvik-link.h>

#include <cstdint>
#include <mutex>
#include <type_traits>

#include "relaxed.h"

namespace morvik {

inline constexpr int32_t kMaxRobots = MORVIK_MAX_ROBOTS;
inline constexpr int32_t kRobotsPerGroup = MORVIK_ROBOTS_PER_PACKET;
inline constexpr int32_t kMaxPacketGroups = MORVIK_PACKET_GROUPS(kMaxRobots);
inline constexpr int32_t kPacketSize = 64;
inline constexpr int32_t kProxPerRobot = 8;
inline constexpr int32_t kGroundPerRobot = 4;

// Packet groups that `numRobots` registered robots fill (n / 4 rounded up); larger counts than the
// table holds give the table's groups.
constexpr uint32_t packetGroups(uint32_t numRobots) {
  return numRobots >= static_cast<uint32_t>(kMaxRobots) ? static_cast<uint32_t>(kMaxPacketGroups)
                                                         : MORVIK_PACKET_GROUPS(numRobots);
}

// Registration and progress.
extern Relaxed<uint32_t> currNumRobots;
extern Relaxed<int32_t> currPacketId;
extern Relaxed<uint8_t> stopTransmissionFlag;
extern Relaxed<uint8_t> usbCommOpenedFlag;

// Which part of a robot's row a column belongs to, and so what guards it.
enum class ColumnSide {
  Registration, // the robot's address, written by registration (mutexTx)
  Command,      // stored by the setters, carried by the command packet (mutexTx)
  Counter,      // command side, counted by the exchange itself (mutexTx)
  Sensor,       // decoded from reply packets, read by the getters (mutexRx)
  Delivery,     // the delivery state of the robot's command (mutexRx)
  Derived,      // computed by a getter on demand
  Statistics,   // link statistics of the communication thread (mutexThread)
  Timeout,      // command side: when the speeds were last written, for the command timeout (mutexTx)
  Health,       // sensor side: when the robot last answered, how many exchanges it missed (mutexRx)
};

// The robot table's columns, one line each: X(element type, name, entries per robot, side). Entry
// k of robot i is name[perRobot * i + k]. The declarations, the definitions and everything that
// walks the whole table (forEachColumn: the tests' reset, the fuzz target's snapshot, the property
// test's rows) come from this list. A new column takes more than its line here: the codec or the
// reply decoder, a setter or getter, the public header, the Python binding and stubs, the view and,
// for a new side, the fuzz target's rule; docs/checklists.md lists each step and the test that
// catches a missed one.
#define MORVIK_ROBOT_TABLE_COLUMNS(X)                                                                        \
  X(int32_t, robotAddress, 1, Registration)                                                                  \
  X(int8_t, leftSpeed, 1, Command)                                                                           \
  X(int8_t, rightSpeed, 1, Command)                                                                          \
  X(uint8_t, redLed, 1, Command)                                                                             \
  X(uint8_t, greenLed, 1, Command)                                                                           \
  X(uint8_t, blueLed, 1, Command)                                                                            \
  X(uint8_t, flagsTX, 2, Command) /* 2i: flag byte 0, 2i+1: flag byte 1 */                                   \
  X(uint8_t, smallLeds, 1, Command)                                                                          \
  X(uint8_t, sleepEnabledFlag, 1, Command)                                                                   \
  X(uint8_t, calibrationSent, 1, Counter)                                                                    \
  X(uint8_t, calibrateOdomSent, 1, Counter)                                                                  \
  X(int32_t, proxValue, kProxPerRobot, Sensor)                                                               \
  X(int32_t, proxAmbientValue, kProxPerRobot, Sensor)                                                        \
  X(int32_t, groundValue, kGroundPerRobot, Sensor)                                                           \
  X(int32_t, groundAmbientValue, kGroundPerRobot, Sensor)                                                    \
  X(int32_t, accX, 1, Sensor)                                                                                \
  X(int32_t, accY, 1, Sensor)                                                                                \
  X(int32_t, accZ, 1, Sensor)                                                                                \
  X(uint32_t, batteryAdc, 1, Sensor)                                                                         \
  X(uint8_t, selector, 1, Sensor)                                                                            \
  X(uint8_t, tvRemote, 1, Sensor)                                                                            \
  X(uint8_t, flagsRX, 1, Sensor)                                                                             \
  X(int32_t, leftMotSteps, 1, Sensor)                                                                        \
  X(int32_t, rightMotSteps, 1, Sensor)                                                                       \
  X(int32_t, odomTheta, 1, Sensor)                                                                           \
  X(int32_t, odomXpos, 1, Sensor)                                                                            \
  X(int32_t, odomYpos, 1, Sensor)                                                                            \
  X(uint8_t, lastMessageSentFlag, 1, Delivery)                                                               \
  X(int32_t, batteryPercent, 1, Derived) /* by getBatteryAdc, read by getBatteryPercent */                   \
  X(double, numOfErrors, 1, Statistics)                                                                      \
  X(double, numOfExchanges, 1, Statistics) /* the robot's own exchanges in the window */                     \
  X(double, errorPercentage, 1, Statistics)                                                                  \
  X(int64_t, speedStamp, 1, Timeout) /* see command-timeout.h */                                             \
  X(int64_t, lastReplyAt, 1, Health) /* clock reading + 1 of the last reply with data; 0: none */            \
  X(int32_t, missedReplies, 1, Health) /* own exchanges in a row without data */

// A cell of the table: a relaxed atomic, except for the statistics, which only the communication
// thread touches outside mutexThread.
template <ColumnSide S, class T>
using TableCell = std::conditional_t<S == ColumnSide::Statistics, T, Relaxed<T>>;

#define MORVIK_DECLARE_COLUMN(type, name, perRobot, side)                                                    \
  extern TableCell<ColumnSide::side, type> name[(perRobot)*kMaxRobots];
MORVIK_ROBOT_TABLE_COLUMNS(MORVIK_DECLARE_COLUMN)
#undef MORVIK_DECLARE_COLUMN

// Exchanges in the current statistics window (not per robot).
extern double numOfPackets;

struct ColumnInfo {
  const char *name;
  ColumnSide side;
  int perRobot;
};

// Calls visit(info, cells) for every column of the table in the list's order; cells is the
// column's array (Relaxed<T>[n] or double[n]).
template <class Visit> void forEachColumn(Visit &&visit) {
#define MORVIK_VISIT_COLUMN(type, name, perRobot, side)                                                      \
  visit(ColumnInfo{#name, ColumnSide::side, perRobot}, name);
  MORVIK_ROBOT_TABLE_COLUMNS(MORVIK_VISIT_COLUMN)
#undef MORVIK_VISIT_COLUMN
}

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

// Clears the robot's colours, speeds, small LEDs and both flag bytes; the robot counts as never
// given a speed. Takes no lock itself.
void resetRobotData(int32_t index);

// Gives the index an address and a cleared command row. When the address differs from the one the
// index held, the sleep form goes too: it belonged to another robot. Returns whether it differed,
// so that the caller also clears the sensor row (resetSensorData). Needs mutexTx.
bool assignRobotAddress(int32_t index, int32_t address);

// Forgets what the robot at the index reported: sensor values, battery percentage, delivery state
// and when it last answered. Needs mutexRx.
void resetSensorData(int32_t index);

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
