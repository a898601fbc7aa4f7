#include "getter-checks.h"

#include <morvik-link.h>

#include <algorithm>
#include <array>
#include <string>

namespace morvik::property {

namespace {

constexpr int32_t kCanary = 0x5EED5EED;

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
  const bool untouched = std::all_of(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(count),
                                     [](int32_t x) { return x == kCanary; });
  const bool filled = std::all_of(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(count), field16);
  expect(v, unknown ? untouched : (untouched || filled), std::string(what) + ": entries out of range");
  expect(v,
         std::all_of(out.begin() + static_cast<std::ptrdiff_t>(count), out.end(),
                     [](int32_t x) { return x == kCanary; }),
         std::string(what) + " wrote past its entries");
}

} // namespace

void callRandomGetter(Rng &rng, Violations &v, int32_t a, bool unknown) {
  const auto value = [&](const char *what, auto call, auto inRange, auto unregistered) {
    const auto result = timed(v, what, kQuickCall, call);
    if (unknown) {
      expect(v, result == unregistered,
             std::string(what) + " of an unregistered address gave " + std::to_string(result));
    } else {
      expect(v, result == unregistered || inRange(result),
             std::string(what) + " out of range: " + std::to_string(result));
    }
  };
  const int sensor8 = rng.between(-1, 8); // also numbers outside 0..7: the unregistered result
  const int sensor4 = rng.between(-1, 4);
  const auto sensorRange = [](int sensor, int count) {
    return [sensor, count](int32_t r) { return sensor >= 0 && sensor < count ? field16(r) : r == -1; };
  };

  switch (rng.between(0, 24)) {
  case 0:
    value(
        "getProximity", [&] { return getProximity(a, sensor8); }, sensorRange(sensor8, 8), -1);
    break;
  case 1:
    value(
        "getProximityAmbient", [&] { return getProximityAmbient(a, sensor8); }, sensorRange(sensor8, 8), -1);
    break;
  case 2:
    value(
        "getGround", [&] { return getGround(a, sensor4); }, sensorRange(sensor4, 4), -1);
    break;
  case 3:
    value(
        "getGroundAmbient", [&] { return getGroundAmbient(a, sensor4); }, sensorRange(sensor4, 4), -1);
    break;
  case 4: {
    std::array<int32_t, 10> out;
    out.fill(kCanary);
    timed(v, "getAllProximity", kQuickCall, [&] { getAllProximity(a, out.data()); });
    checkArray(v, "getAllProximity", out, 8, unknown);
    break;
  }
  case 5: {
    std::array<int32_t, 10> out;
    out.fill(kCanary);
    timed(v, "getAllProximityAmbient", kQuickCall, [&] { getAllProximityAmbient(a, out.data()); });
    checkArray(v, "getAllProximityAmbient", out, 8, unknown);
    break;
  }
  case 6: {
    std::array<int32_t, 6> out;
    out.fill(kCanary);
    timed(v, "getAllGround", kQuickCall, [&] { getAllGround(a, out.data()); });
    checkArray(v, "getAllGround", out, 4, unknown);
    break;
  }
  case 7: {
    std::array<int32_t, 6> out;
    out.fill(kCanary);
    timed(v, "getAllGroundAmbient", kQuickCall, [&] { getAllGroundAmbient(a, out.data()); });
    checkArray(v, "getAllGroundAmbient", out, 4, unknown);
    break;
  }
  case 8:
    value(
        "getAccX", [&] { return getAccX(a); }, field16, -1);
    break;
  case 9:
    value(
        "getAccY", [&] { return getAccY(a); }, field16, -1);
    break;
  case 10:
    value(
        "getAccZ", [&] { return getAccZ(a); }, field16, -1);
    break;
  case 11:
    value(
        "getVerticalAngle", [&] { return getVerticalAngle(a); }, [](int32_t r) { return within(r, 0, 359); },
        -1);
    break;
  case 12:
    value(
        "getBatteryAdc", [&] { return getBatteryAdc(a); }, field16, -1);
    break;
  case 13:
    value(
        "getBatteryPercent", [&] { return getBatteryPercent(a); },
        [](int32_t r) { return within(r, 0, 100); }, -1);
    break;
  case 14:
    value(
        "getSelector", [&] { return static_cast<int>(getSelector(a)); }, [](int) { return true; }, 255);
    break;
  case 15:
    value(
        "getTVRemoteCommand", [&] { return static_cast<int>(getTVRemoteCommand(a)); },
        [](int) { return true; }, 255);
    break;
  case 16:
    value(
        "getFlagRX", [&] { return getFlagRX(a); }, [](int32_t r) { return within(r, 0, 255); }, -1);
    break;
  case 17: {
    const int byte = rng.between(-1, 2);
    value(
        "getFlagTX", [&] { return getFlagTX(a, byte); },
        [byte](int32_t r) { return byte == 0 || byte == 1 ? within(r, 0, 255) : r == -1; }, -1);
    break;
  }
  case 18: {
    const auto truth = [](int r) { return r == 0 || r == 1; };
    value(
        "robotIsCharging", [&] { return static_cast<int>(robotIsCharging(a)); }, truth, 0);
    value(
        "buttonIsPressed", [&] { return static_cast<int>(buttonIsPressed(a)); }, truth, 0);
    value(
        "robotIsCharged", [&] { return static_cast<int>(robotIsCharged(a)); }, truth, 0);
    break;
  }
  case 19:
    value(
        "getOdomTheta", [&] { return getOdomTheta(a); }, [](int32_t r) { return within(r, -3276, 3276); },
        -1);
    break;
  case 20:
    value(
        "getOdomXpos", [&] { return getOdomXpos(a); }, field16, -1);
    value(
        "getOdomYpos", [&] { return getOdomYpos(a); }, field16, -1);
    break;
  case 21:
    // Encoder steps are whole 32-bit counters: any value is in range; the call must not block.
    timed(v, "getLeftMotSteps", kQuickCall, [&] { return getLeftMotSteps(a); });
    timed(v, "getRightMotSteps", kQuickCall, [&] { return getRightMotSteps(a); });
    break;
  case 22: {
    const double q = timed(v, "getRFQuality", kQuickCall, [&] { return getRFQuality(a); });
    expect(v, unknown ? q == -1.0 : (q == -1.0 || (q >= 0.0 && q <= 100.0)),
           "getRFQuality out of range: " + std::to_string(q));
    break;
  }
  case 23:
    value(
        "messageIsSent", [&] { return static_cast<int>(messageIsSent(a)); },
        [](int r) { return r == 0 || r == 1; }, 0xFF);
    break;
  case 24: {
    // The all-robot getters fill 8 or 4 entries per registered robot, never more than 100 robots.
    std::array<int32_t, 8 * 100 + 4> out;
    out.fill(kCanary);
    timed(v, "getAllProximityFromAll", kQuickCall, [&] { getAllProximityFromAll(out.data()); });
    expect(v, std::all_of(out.begin(), out.end(), [](int32_t x) { return x == kCanary || field16(x); }),
           "getAllProximityFromAll: entries out of range");
    expect(v, std::all_of(out.end() - 4, out.end(), [](int32_t x) { return x == kCanary; }),
           "getAllProximityFromAll wrote past 100 robots");
    std::array<int32_t, 4 * 100 + 4> ground;
    ground.fill(kCanary);
    timed(v, "getAllGroundAmbientFromAll", kQuickCall, [&] { getAllGroundAmbientFromAll(ground.data()); });
    expect(v, std::all_of(ground.end() - 4, ground.end(), [](int32_t x) { return x == kCanary; }),
           "getAllGroundAmbientFromAll wrote past 100 robots");
    break;
  }
  }
  const int32_t y = rng.between(-40000, 40000), x = rng.between(-40000, 40000);
  const int32_t angle = computeVerticalAngle(y, x);
  expect(v, within(angle, 0, 359), "computeVerticalAngle out of range: " + std::to_string(angle));
}

} // namespace morvik::property
