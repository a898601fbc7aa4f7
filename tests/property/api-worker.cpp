/*
 * Makes random API calls on the robots that belong to one worker thread and checks that their
 * command rows change only through those calls. Each worker keeps a model of the rows it owns:
 * establish() sets a whole row and starts the model, setter() changes table and model alike, and
 * checkOwn() compares the two. The controller may clear or rewrite rows at any time, so a model
 * counts only within the epoch it was made in. Getters, waits and delivery flags are checked for
 * their bounds and ranges without the model.
 */
#include "api-worker.h"

#include <morvik-link.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <thread>

#include "getter-checks.h"
#include "morvik-lib/robot-table.h"
#include "swarm-layout.h"
#include "table-rows.h"

namespace morvik::property {

namespace {

// The setters of one or two bits of flag byte 0, and the bits they set and clear.
struct FlagSetter {
  const char *name;
  void (*call)(int32_t address);
  // Masks for the model: the bits in sets are switched on first, then those in clears are switched
  // off. Each table entry uses one of them and leaves the other 0, which changes nothing.
  uint8_t sets, clears;
};

const FlagSetter kFlagSetters[] = {
    {"turnOnBackIR", turnOnBackIR, 0x01, 0},
    {"turnOffBackIR", turnOffBackIR, 0, 0x01},
    {"turnOnFrontIRs", turnOnFrontIRs, 0x02, 0},
    {"turnOffFrontIRs", turnOffFrontIRs, 0, 0x02},
    {"turnOnAllIRs", turnOnAllIRs, 0x03, 0},
    {"turnOffAllIRs", turnOffAllIRs, 0, 0x03},
    {"enableTVRemote", enableTVRemote, 0x04, 0},
    {"disableTVRemote", disableTVRemote, 0, 0x04},
    {"enableObstacleAvoidance", enableObstacleAvoidance, 0x40, 0},
    {"disableObstacleAvoidance", disableObstacleAvoidance, 0, 0x40},
    {"enableCliffAvoidance", enableCliffAvoidance, 0x80, 0},
    {"disableCliffAvoidance", disableCliffAvoidance, 0, 0x80},
};
// Taken from the table itself, so that an added setter is drawn without further changes.
constexpr int kFlagSetterCount = static_cast<int>(std::size(kFlagSetters));

// What the worker knows its robot's command row holds, valid within one epoch.
struct OwnRobot {
  int32_t address = 0;
  int index = 0;
  // False until the first establish(); before that the row's contents are unknown and nothing is
  // compared.
  bool known = false;
  // The value of the shared epoch when the row was established; any other current value makes the
  // model void.
  uint64_t epoch = 0;
  CommandRow row;
};

// Its robots are commanded by no other worker, so the models need no locking; only the controller
// can interfere, and the epoch reveals that.
class Worker {
public:
  Worker(SharedState &s, int worker, uint32_t seed) : s_(s), v_(s.violations), rng_(seed) {
    for (int j = 0; j < kRobotsPerWorker; ++j) {
      robots_[static_cast<size_t>(j)].address = workerRobot(worker, j);
      robots_[static_cast<size_t>(j)].index = workerRobotIndex(worker, j);
    }
  }

  void run() {
    // The acquire pairs with the release store made once the controller has returned.
    while (!s_.done.load(std::memory_order_acquire)) {
      step();
      s_.calls.fetch_add(1, std::memory_order_relaxed);
      // A short breath, so that the calls spread over all phases of the controller instead of
      // piling up where every call returns at once (unregistered robots, no waits).
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }

private:
  void step() {
    // Read before anything else in the step. If the controller steps in later, the model carries
    // the older epoch and is no longer used.
    const uint64_t epoch = s_.epoch.load(std::memory_order_acquire);
    OwnRobot &r = robots_[static_cast<size_t>(rng_.between(0, kRobotsPerWorker - 1))];
    const int op = rng_.between(0, 99);
    if (op < 30) {
      setter(r, epoch);
    } else if (op < 60) {
      getter();
    } else if (op < 68) {
      waitOn(r);
    } else if (op < 73) {
      delivery(r);
    } else if (op < 83) {
      establish(r, epoch);
    } else if (op < 95) {
      checkOwn(r, epoch);
    } else {
      checkOthers();
    }
  }

  // Compares the index too, because a shorter prefix or sendMessageToRobot can leave the address
  // without its usual place in the table.
  bool registered(const OwnRobot &r) const { return getIdFromAddress(r.address) == r.index; }

  // A model may be updated or compared only while the epoch it was made in lasts.
  bool stable(const OwnRobot &r, uint64_t epoch) const {
    // An odd epoch marks a change under way. A model made at epoch 6 is usable while the epoch is
    // 6, but not at 7 or at 8, until establish() makes a new one.
    return r.known && r.epoch == epoch && (epoch & 1) == 0;
  }

  // The whole row set at once; the model starts over from what it now must be.
  void establish(OwnRobot &r, uint64_t epoch) {
    CommandRow row;
    row.leftSpeed = static_cast<int8_t>(rng_.byte());
    row.rightSpeed = static_cast<int8_t>(rng_.byte());
    row.redLed = rng_.byte();
    row.greenLed = rng_.byte();
    row.blueLed = rng_.byte();
    row.smallLeds = rng_.byte();
    const uint8_t flags[2] = {rng_.byte(), rng_.byte()};
    timed(v_, "setCompletePacket", kQuickCall, [&] {
      setCompletePacket(r.address, row.redLed, row.greenLed, row.blueLed, flags, row.leftSpeed,
                        row.rightSpeed, row.smallLeds);
    });
    // The random flags may contain the sleep bit 0x08, and a sleeping robot stops answering, so it
    // is cleared right away.
    timed(v_, "disableSleep", kQuickCall, [&] { disableSleep(r.address); });
    // The model leaves out the calibration requests just sent, as it does for the calibration
    // setters, and the sleep bit cleared above.
    row.flagsTX[0] = static_cast<uint8_t>(flags[0] & ~kCalibrationRequest0 & ~0x08);
    row.flagsTX[1] = static_cast<uint8_t>(flags[1] & ~kCalibrationRequest1);
    row.sleepEnabledFlag = 0;
    // An unregistered robot's setters change nothing: the row is whatever it already was.
    r.row = registered(r) ? row : commandRow(r.index);
    // Stamped with the epoch from the start of the step, not the current one: if a registration
    // came in between, the stamp is already out of date and the row is never compared.
    r.known = true;
    r.epoch = epoch;
  }

  void setter(OwnRobot &r, uint64_t epoch) {
    // Decided before the call. Calls on unregistered robots are still made and timed, but must
    // leave the row and therefore the model as they are.
    const bool apply = stable(r, epoch) && registered(r);
    CommandRow &m = r.row;
    const auto orFlags = [&](uint8_t mask) { m.flagsTX[0] = static_cast<uint8_t>(m.flagsTX[0] | mask); };
    const auto andFlags = [&](uint8_t mask) { m.flagsTX[0] = static_cast<uint8_t>(m.flagsTX[0] & mask); };
    // Makes the timed API call first, then applies the same effect to the model if the model is
    // usable.
    const auto call = [&](const char *what, auto &&api, auto &&model) {
      timed(v_, what, kQuickCall, api);
      if (apply) {
        model();
      }
    };
    const int32_t a = r.address;
    const auto value = static_cast<int8_t>(rng_.byte());
    const uint8_t power = rng_.byte();
    // The single-colour setters cap at 100, unlike setCompletePacket in establish(): a power of
    // 180 is modelled as 100 here but as 180 there.
    const uint8_t cap = std::min<uint8_t>(power, 100);
    // One of the flag byte 0 setters (a third of the time), or one of the other setters.
    if (rng_.chance(1.0 / 3)) {
      const FlagSetter &f = kFlagSetters[static_cast<size_t>(rng_.between(0, kFlagSetterCount - 1))];
      call(
          f.name, [&] { f.call(a); },
          [&] {
            // For turnOffAllIRs, clears is 0x03, so a flag byte of 0x47 is masked with 0xFC and
            // becomes 0x44.
            orFlags(f.sets);
            andFlags(static_cast<uint8_t>(~f.clears));
          });
      return;
    }
    switch (rng_.between(0, 11)) {
    case 0:
      call(
          "setLeftSpeed", [&] { setLeftSpeed(a, value); }, [&] { m.leftSpeed = value; });
      break;
    case 1:
      call(
          "setRightSpeed", [&] { setRightSpeed(a, value); }, [&] { m.rightSpeed = value; });
      break;
    case 2:
      call(
          "setRed", [&] { setRed(a, power); }, [&] { m.redLed = cap; });
      break;
    case 3:
      call(
          "setGreen", [&] { setGreen(a, power); }, [&] { m.greenLed = cap; });
      break;
    case 4:
      call(
          "setBlue", [&] { setBlue(a, power); }, [&] { m.blueLed = cap; });
      break;
    case 5:
      if (rng_.chance(0.1)) { // a sleeping robot stops answering for a while: rarely
        call(
            "enableSleep", [&] { enableSleep(a); },
            [&] {
              // An assignment, not an OR: going to sleep replaces the whole flag byte, so IR and
              // avoidance bits set earlier are gone.
              m.flagsTX[0] = 0x08;
              m.sleepEnabledFlag = 1;
            });
      } else {
        call(
            "disableSleep", [&] { disableSleep(a); },
            [&] {
              // 0xF7 is every bit but 0x08, so waking up keeps the other flags.
              andFlags(0xF7);
              m.sleepEnabledFlag = 0;
            });
      }
      break;
    case 6:
      // The model stays as it is, because calibration requests are not part of it; the same holds
      // for the odometry calibration below.
      call(
          "calibrateSensors", [&] { calibrateSensors(a); }, [] {});
      break;
    case 7:
      call(
          "startOdometryCalibration", [&] { startOdometryCalibration(a); }, [] {});
      break;
    case 8:
      // Clears both flag bytes but leaves sleepEnabledFlag, so the two can differ afterwards.
      call(
          "resetFlagTX", [&] { resetFlagTX(a); }, [&] { m.flagsTX[0] = m.flagsTX[1] = 0; });
      break;
    case 9: {
      const int led = rng_.between(-2, 9); // numbers outside 0..7 change nothing
      const int state = rng_.between(0, 2);
      call(
          "setSmallLed", [&] { setSmallLed(a, led, state); },
          [&] {
            // LED 3 is bit 0x08: with state 0 a row of 0xFF becomes 0xF7, and with state 1 or 2 a
            // row of 0 becomes 0x08. For -2, -1, 8 and 9 the call is made but the model keeps its
            // value.
            if (led >= 0 && led <= 7) {
              const auto bit = static_cast<uint8_t>(1u << led);
              m.smallLeds = static_cast<uint8_t>(state != 0 ? m.smallLeds | bit : m.smallLeds & ~bit);
            }
          });
      break;
    }
    case 10:
      call(
          "turnOnSmallLeds", [&] { turnOnSmallLeds(a); }, [&] { m.smallLeds = 0xFF; });
      break;
    case 11:
      call(
          "turnOffSmallLeds", [&] { turnOffSmallLeds(a); }, [&] { m.smallLeds = 0; });
      break;
    }
  }

  void getter() {
    const int who = rng_.between(0, 9);
    int32_t address;
    bool unknown = false;
    if (who < 4) {
      // who serves as the index here, so each worker needs at least four robots.
      address = robots_[static_cast<size_t>(who)].address;
    } else if (who < 6) {
      // A who of 4 or 5 gives the first or the second sentinel.
      address = kSentinelAddress + who - 4;
    } else if (who == 6) {
      address = kSilentAddress + rng_.between(0, kSilentCount - 1);
    } else if (who == 7) {
      address = workerRobot(rng_.between(0, kWorkers - 1), rng_.between(0, kRobotsPerWorker - 1));
    } else {
      address = kUnknownAddress + rng_.between(0, 9);
      // Tells the getter check that this address is never registered, whatever the controller
      // does.
      unknown = true;
    }
    callRandomGetter(rng_, v_, address, unknown);
  }

  void waitOn(const OwnRobot &r) {
    const auto timeout = static_cast<uint32_t>(rng_.between(0, 120'000));
    const int32_t result = timed(v_, "waitForUpdate", std::chrono::microseconds(timeout) + kWaitSlack,
                                 [&] { return waitForUpdate(r.address, timeout); });
    expect(v_, result == 0 || result == 1 || result == -1, "waitForUpdate gave " + std::to_string(result));
    // Shifts the result into an index: -1 counts in waits[0], a delivery (0) in waits[1] and a
    // timeout (1) in waits[2]. The range test keeps an unexpected result from writing outside the
    // array.
    if (result >= -1 && result <= 1) {
      s_.waits[result + 1].fetch_add(1, std::memory_order_relaxed);
    }
    // Must return at once although it is given 50 ms to wait.
    const int32_t unknown = timed(v_, "waitForUpdate of an unregistered address", kQuickCall, [&] {
      return waitForUpdate(kUnknownAddress + rng_.between(0, 9), 50'000);
    });
    expect(v_, unknown == -1, "waitForUpdate of an unregistered address gave " + std::to_string(unknown));
  }

  void delivery(const OwnRobot &r) {
    timed(v_, "resetMessageIsSentFlag", kQuickCall, [&] { resetMessageIsSentFlag(r.address); });
    const int sent =
        timed(v_, "messageIsSent", kQuickCall, [&] { return static_cast<int>(messageIsSent(r.address)); });
    // A 1 is allowed right after the reset, because a reply may arrive between the two calls.
    expect(v_, sent == 0 || sent == 1 || sent == 0xFF, "messageIsSent gave " + std::to_string(sent));
  }

  void checkOwn(const OwnRobot &r, uint64_t epoch) {
    if (!stable(r, epoch)) {
      return;
    }
    const CommandRow now = commandRow(r.index);
    // Read again after the row was copied: only if the epoch is still the same was the copy taken
    // outside a change.
    if (s_.epoch.load(std::memory_order_acquire) != epoch) {
      return; // the controller changed the table meanwhile
    }
    expect(v_, now == r.row,
           "robot " + std::to_string(r.address) + " holds " + describe(now) + ", its own calls left " +
               describe(r.row));
  }

  // Rows that belong to nobody but the radio: robots that never answer keep empty sensor rows, and
  // strangers, never commanded, keep empty command rows.
  void checkOthers() {
    // These checks need no epoch: the rows must be empty whether registered or not, and forAll()
    // in the controller writes only zeros to strangers.
    for (int k = 0; k < kSilentCount; ++k) {
      expect(v_, sensorRowUntouched(kSilentIndex + k),
             "the sensor row of a robot that never answers changed (index " +
                 std::to_string(kSilentIndex + k) + ")");
    }
    for (int k = 0; k < kStrangerCount; ++k) {
      const CommandRow row = commandRow(kStrangerIndex + k);
      expect(v_, row == CommandRow{},
             "the command row of a stranger nobody commands changed: index " +
                 std::to_string(kStrangerIndex + k) + " holds " + describe(row));
    }
  }

  SharedState &s_;
  Violations &v_;
  Rng rng_;
  // The models, used by this worker's thread alone.
  std::array<OwnRobot, kRobotsPerWorker> robots_;
};

} // namespace

void runWorker(SharedState &shared, int worker, uint32_t seed) {
  Worker(shared, worker, seed).run();
}

} // namespace morvik::property
