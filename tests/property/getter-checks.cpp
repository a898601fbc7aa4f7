/*
 * Calls one library getter chosen at random, times it against kQuickCall and judges the result by
 * its range. Single values, numbered sensors and filled arrays each have a table of getters and
 * one check function that works for the whole table; three getters that fit no table have checks
 * of their own. A check makes the call through timed and reports through expect, so Violations is
 * the only output and nothing is remembered between calls. For an address that may be registered,
 * the unregistered result is accepted too, because the address need not be registered at the
 * moment of the call.
 */
#include "getter-checks.h"

#include <morvik-link.h>

#include <algorithm>
#include <climits>
#include <array>
#include <iterator>
#include <string>

#include "morvik-lib/robot-table.h"

namespace morvik::property {

namespace {

// Must lie outside the 16-bit range, so that an untouched cell can't be mistaken for a field that
// a getter wrote.
constexpr int32_t kCanary = 0x5EED5EED;

// Both ends are included. The 64-bit parameters take each getter's result without narrowing it
// first.
bool within(int64_t value, int64_t low, int64_t high) {
  return value >= low && value <= high;
}

// A 16-bit field of a reply, sign-extended; -1 is also the result for an unregistered address.
bool field16(int32_t value) {
  return within(value, -32768, 32767);
}

// An array getter either leaves the caller's array untouched or fills exactly its `count` entries
// with 16-bit fields, and never writes past them.
template <size_t N>
void checkArray(Violations &v, const char *what, const std::array<int32_t, N> &out, size_t count,
                bool unknown) {
  // A half-filled array fails both tests: one written field makes `untouched` false, and one
  // canary left among the entries makes `filled` false, as the canary is no 16-bit value.
  const bool untouched = std::all_of(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(count),
                                     [](int32_t x) { return x == kCanary; });
  const bool filled = std::all_of(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(count), field16);
  expect(v, unknown ? untouched : (untouched || filled), std::string(what) + ": entries out of range");
  // This holds for known and unknown addresses alike. A ground getter has 4 entries, so the
  // remaining 6 of the 10 cells must still be canaries.
  expect(v,
         std::all_of(out.begin() + static_cast<std::ptrdiff_t>(count), out.end(),
                     [](int32_t x) { return x == kCanary; }),
         std::string(what) + " wrote past its entries");
}

// Getters of one value: the range of a registered robot's result and the fixed unregistered one.
struct ValueGetter {
  const char *name;
  // Widened to 64 bits so that bool, byte, 16-bit and 32-bit getters fit one function type; the
  // lambdas in the table capture nothing and therefore convert to it.
  int64_t (*call)(int32_t address);
  bool (*inRange)(int64_t result);
  // The value after widening, compared exactly. It may lie inside the normal range (255 for
  // getSelector, 0 for the yes-or-no getters) or outside it (INT32_MIN for the speeds, 0xFF for
  // messageIsSent).
  int64_t unregistered;
};

bool anyValue(int64_t) {
  return true;
}
bool any16(int64_t r) {
  return within(r, -32768, 32767);
}
bool anyByte(int64_t r) {
  return within(r, 0, 255);
}
bool truth(int64_t r) {
  return r == 0 || r == 1;
}

const ValueGetter kValueGetters[] = {
    {"getAccX", [](int32_t a) -> int64_t { return getAccX(a); }, any16, -1},
    {"getAccY", [](int32_t a) -> int64_t { return getAccY(a); }, any16, -1},
    {"getAccZ", [](int32_t a) -> int64_t { return getAccZ(a); }, any16, -1},
    {"getVerticalAngle", [](int32_t a) -> int64_t { return getVerticalAngle(a); },
     [](int64_t r) { return within(r, 0, 359); }, -1},
    {"getBatteryAdc", [](int32_t a) -> int64_t { return getBatteryAdc(a); }, any16, -1},
    {"getBatteryPercent", [](int32_t a) -> int64_t { return getBatteryPercent(a); },
     [](int64_t r) { return within(r, 0, 100); }, -1},
    {"getSelector", [](int32_t a) -> int64_t { return getSelector(a); }, anyByte, 255},
    {"getTVRemoteCommand", [](int32_t a) -> int64_t { return getTVRemoteCommand(a); }, anyByte, 255},
    {"getFlagRX", [](int32_t a) -> int64_t { return getFlagRX(a); }, anyByte, -1},
    {"robotIsCharging", [](int32_t a) -> int64_t { return robotIsCharging(a); }, truth, 0},
    {"buttonIsPressed", [](int32_t a) -> int64_t { return buttonIsPressed(a); }, truth, 0},
    {"robotIsCharged", [](int32_t a) -> int64_t { return robotIsCharged(a); }, truth, 0},
    {"getOdomTheta", [](int32_t a) -> int64_t { return getOdomTheta(a); },
     [](int64_t r) { return within(r, -3276, 3276); }, -1},
    {"getOdomXpos", [](int32_t a) -> int64_t { return getOdomXpos(a); }, any16, -1},
    {"getOdomYpos", [](int32_t a) -> int64_t { return getOdomYpos(a); }, any16, -1},
    // Encoder steps are whole 32-bit counters: any value is in range.
    {"getLeftMotSteps", [](int32_t a) -> int64_t { return getLeftMotSteps(a); }, anyValue, -1},
    {"getRightMotSteps", [](int32_t a) -> int64_t { return getRightMotSteps(a); }, anyValue, -1},
    {"messageIsSent", [](int32_t a) -> int64_t { return messageIsSent(a); }, truth, 0xFF},
    // What is being sent, and the robot's link health.
    {"getLeftSpeed", [](int32_t a) -> int64_t { return getLeftSpeed(a); },
     [](int64_t r) { return within(r, INT8_MIN, INT8_MAX); }, INT32_MIN},
    {"getRightSpeed", [](int32_t a) -> int64_t { return getRightSpeed(a); },
     [](int64_t r) { return within(r, INT8_MIN, INT8_MAX); }, INT32_MIN},
    {"getSmallLeds", [](int32_t a) -> int64_t { return getSmallLeds(a); }, anyByte, -1},
    {"commandTimedOut", [](int32_t a) -> int64_t { return commandTimedOut(a); }, truth, 0},
    {"getMissedReplies", [](int32_t a) -> int64_t { return getMissedReplies(a); },
     [](int64_t r) { return within(r, 0, INT32_MAX); }, -1},
    {"getLastReplyAgeMs", [](int32_t a) -> int64_t { return getLastReplyAgeMs(a); },
     [](int64_t r) { return r >= 0; }, -1},
};

// Getters of one numbered sensor: numbers outside 0..sensors-1 give the unregistered result, -1.
struct SensorGetter {
  const char *name;
  int32_t (*call)(int32_t address, int32_t sensor);
  int sensors;
};

const SensorGetter kSensorGetters[] = {
    {"getProximity", getProximity, kProxPerRobot},
    {"getProximityAmbient", getProximityAmbient, kProxPerRobot},
    {"getGround", getGround, kGroundPerRobot},
    {"getGroundAmbient", getGroundAmbient, kGroundPerRobot},
};

// Getters that fill the caller's array with one robot's sensors.
struct ArrayGetter {
  const char *name;
  void (*call)(int32_t address, int32_t *out);
  // At most kProxPerRobot, since checkArrayGetter's buffer has that many cells plus two.
  size_t entries;
};

const ArrayGetter kArrayGetters[] = {
    {"getAllProximity", getAllProximity, kProxPerRobot},
    {"getAllProximityAmbient", getAllProximityAmbient, kProxPerRobot},
    {"getAllGround", getAllGround, kGroundPerRobot},
    {"getAllGroundAmbient", getAllGroundAmbient, kGroundPerRobot},
};

// The counts follow the tables, so a new row is picked without a change to callRandomGetter. They
// are int because Rng::between works on int and the pick is compared with them.
constexpr int kValueCount = static_cast<int>(std::size(kValueGetters));
constexpr int kSensorCount = static_cast<int>(std::size(kSensorGetters));
constexpr int kArrayCount = static_cast<int>(std::size(kArrayGetters));

// One call can add two violations, one for its duration and one for its value. For the step
// counters a known address can only fail on duration, as anyValue accepts everything.
void checkValue(Violations &v, const ValueGetter &g, int32_t a, bool unknown) {
  const int64_t result = timed(v, g.name, kQuickCall, [&] { return g.call(a); });
  if (unknown) {
    expect(v, result == g.unregistered,
           std::string(g.name) + " of an unregistered address gave " + std::to_string(result));
  } else {
    expect(v, result == g.unregistered || g.inRange(result),
           std::string(g.name) + " out of range: " + std::to_string(result));
  }
}

void checkSensor(Rng &rng, Violations &v, const SensorGetter &g, int32_t a, bool unknown) {
  // Both ends can be drawn: with 4 ground sensors the number is -1..4, and -1 and 4 are the two
  // invalid ones.
  const int sensor = rng.between(-1, g.sensors); // also numbers outside the range
  const int32_t result = timed(v, g.name, kQuickCall, [&] { return g.call(a, sensor); });
  const bool numbered = sensor >= 0 && sensor < g.sensors;
  // The condition of ?: is the whole `unknown || !numbered`, so either one alone demands exactly
  // -1.
  const bool ok = unknown || !numbered ? result == -1 : (result == -1 || field16(result));
  expect(v, ok,
         std::string(g.name) + " of sensor " + std::to_string(sensor) + " gave " + std::to_string(result));
}

void checkArrayGetter(Violations &v, const ArrayGetter &g, int32_t a, bool unknown) {
  // The two spare cells are there to catch a write past the 8 entries of a proximity getter.
  std::array<int32_t, kProxPerRobot + 2> out;
  out.fill(kCanary);
  timed(v, g.name, kQuickCall, [&] { g.call(a, out.data()); });
  checkArray(v, g.name, out, g.entries, unknown);
}

void checkFlagTX(Rng &rng, Violations &v, int32_t a, bool unknown) {
  // Draws -1, 0, 1 or 2; only 0 and 1 number a flag byte, and the other two must give -1 even for
  // a registered robot.
  const int byte = rng.between(-1, 2);
  const int32_t r = timed(v, "getFlagTX", kQuickCall, [&] { return getFlagTX(a, byte); });
  const bool ok = unknown || (byte != 0 && byte != 1) ? r == -1 : (r == -1 || within(r, 0, 255));
  expect(v, ok, "getFlagTX of byte " + std::to_string(byte) + " gave " + std::to_string(r));
}

void checkRFQuality(Violations &v, int32_t a, bool unknown) {
  const double q = timed(v, "getRFQuality", kQuickCall, [&] { return getRFQuality(a); });
  // A NaN fails each of these comparisons, so it is reported for known and unknown addresses.
  expect(v, unknown ? q == -1.0 : (q == -1.0 || (q >= 0.0 && q <= 100.0)),
         "getRFQuality out of range: " + std::to_string(q));
}

// The all-robot getters fill 8 or 4 entries per registered robot, never more than 100 robots.
void checkFromAll(Violations &v) {
  // 8 entries for each of 100 robots and 4 guard cells, 804 in all. The number of registered
  // robots isn't known here, so a cell may hold either a field or the canary.
  std::array<int32_t, kProxPerRobot * kMaxRobots + 4> out;
  out.fill(kCanary);
  timed(v, "getAllProximityFromAll", kQuickCall, [&] { getAllProximityFromAll(out.data()); });
  expect(v, std::all_of(out.begin(), out.end(), [](int32_t x) { return x == kCanary || field16(x); }),
         "getAllProximityFromAll: entries out of range");
  // The guard cells need this stricter test, because the range check above would let a 16-bit
  // value pass there.
  expect(v, std::all_of(out.end() - 4, out.end(), [](int32_t x) { return x == kCanary; }),
         "getAllProximityFromAll wrote past 100 robots");
  std::array<int32_t, kGroundPerRobot * kMaxRobots + 4> ground;
  ground.fill(kCanary);
  timed(v, "getAllGroundAmbientFromAll", kQuickCall, [&] { getAllGroundAmbientFromAll(ground.data()); });
  expect(v, std::all_of(ground.end() - 4, ground.end(), [](int32_t x) { return x == kCanary; }),
         "getAllGroundAmbientFromAll wrote past 100 robots");
}

} // namespace

void callRandomGetter(Rng &rng, Violations &v, int32_t a, bool unknown) {
  // Every getter of the tables above, and three with results of their own kind.
  int pick = rng.between(0, kValueCount + kSensorCount + kArrayCount + 3 - 1);
  // The tables are treated as laid end to end, and each failed test subtracts the length of the
  // table it passed over. With 24, 4 and 4 rows the pick is 0..34: 30 becomes 6, then 2, and
  // selects getAllGround; 32 becomes 8, 4 and then 0, and selects getFlagTX.
  if (pick < kValueCount) {
    checkValue(v, kValueGetters[pick], a, unknown);
  } else if ((pick -= kValueCount) < kSensorCount) {
    checkSensor(rng, v, kSensorGetters[pick], a, unknown);
  } else if ((pick -= kSensorCount) < kArrayCount) {
    checkArrayGetter(v, kArrayGetters[pick], a, unknown);
  } else if ((pick -= kArrayCount) == 0) {
    checkFlagTX(rng, v, a, unknown);
  } else if (pick == 1) {
    checkRFQuality(v, a, unknown);
  } else {
    checkFromAll(v);
  }
  // Made on each call whatever the pick, since this function needs no robot. The inputs go beyond
  // 16 bits on purpose of range, and y is drawn before x, an order that a repeated seed relies on.
  const int32_t y = rng.between(-40000, 40000), x = rng.between(-40000, 40000);
  const int32_t angle = computeVerticalAngle(y, x);
  expect(v, within(angle, 0, 359), "computeVerticalAngle out of range: " + std::to_string(angle));
}

} // namespace morvik::property
