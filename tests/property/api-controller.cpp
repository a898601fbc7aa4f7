/*
 * Drives the lifecycle side of the property test from one thread and checks the sentinel robots
 * against a model of their command rows. Each round takes one random action, such as registering,
 * pausing, restarting or writing all rows, then compares the sentinel rows with the model and
 * sleeps briefly. Actions that change registrations or other robots' rows hold a
 * SharedState::Change, because the workers trust their own models only within one epoch. The count
 * last registered decides which indexes are expected to be live, so the bookkeeping has to follow
 * each registration.
 */
#include "api-controller.h"

#include <libusb.h>
#include <morvik-link.h>

#include <array>
#include <string>
#include <thread>

#include <morvik-sim/control.h>

#include "morvik-lib/robot-table.h"
#include "swarm-layout.h"
#include "table-rows.h"

namespace morvik::property {

namespace {

using namespace std::chrono_literals;

// Runs on one thread, so its own fields need no locking; what it shares with the workers goes
// through s_.
class Controller {
public:
  Controller(SharedState &s, const Scenario &scenario, uint32_t seed)
      : s_(s), v_(s.violations), scenario_(scenario), rng_(seed), layout_(initialLayout()) {}

  int run(Clock::duration duration) {
    // The whole layout is registered first, so that the sentinels have commanded rows before the
    // first check.
    start(kLayoutSize);
    const auto deadline = Clock::now() + duration;
    int actions = 0;
    while (Clock::now() < deadline) {
      act();
      checkSentinels();
      ++actions;
      std::this_thread::sleep_for(milliseconds(rng_.between(5, 40)));
    }
    // The caller sets done only after this returns, so the last worker steps run against stopped
    // communication.
    stop();
    return actions;
  }

private:
  void act() {
    // One draw from 0 to 99 picks the action by range: 20% register a prefix, 5% try refused
    // calls, 10% readdress, 15% pause, 8% restart, 10% write all rows and 3% address a silent
    // robot. The 14% from 71 to 84 inject faults if the scenario has them; otherwise they fall
    // through to the delivery check, which then gets 29% instead of 15%.
    const int op = rng_.between(0, 99);
    if (op < 20) {
      registerPrefix(randomCount());
    } else if (op < 25) {
      refusedRegistration();
    } else if (op < 35) {
      readdressStranger();
    } else if (op < 50) {
      pause();
    } else if (op < 58) {
      stop();
      whileStopped();
      start(randomCount());
    } else if (op < 68) {
      forAll();
    } else if (op < 71) {
      sendToSilentRobot();
    } else if (op < 85 && scenario_.transferFaults) {
      fault();
    } else {
      confirmSentinelDelivery();
    }
  }

  int32_t randomCount() {
    // Often the whole layout, else any prefix, the empty one included.
    return rng_.chance(0.6) ? kLayoutSize : rng_.between(0, kLayoutSize);
  }

  // The Change lives until the method ends, so it also covers the sentinel commands that
  // registered() issues after the call.
  void start(int32_t count) {
    SharedState::Change change(s_);
    if (!started_once_) {
      // Before the first start the table holds address 0 everywhere; store the layout first, so
      // that the silent rows only ever belong to robots that never answer.
      for (int i = 0; i < kLayoutSize; ++i) {
        robotAddress[i] = layout_[static_cast<size_t>(i)];
      }
      started_once_ = true;
    }
    timed(v_, "startCommunication", registrationBound(count) + kWaitSlack,
          [&] { startCommunication(layout_.data(), count); });
    started_ = true;
    registered(count);
  }

  // Leaves count_ and the sentinel models alone: the registration is expected to outlive the stop,
  // and whileStopped() relies on that.
  void stop() {
    timed(v_, "stopCommunication", kStopBound, [] { stopCommunication(); });
    started_ = false;
  }

  // Without the thread nothing reaches a robot: a wait for a registered one runs out.
  void whileStopped() {
    const int32_t sentinel = kSentinelAddress;
    // An index is registered exactly when it is below count_. Without this test the wait could
    // meet an unregistered address, for which -1 and not 1 is the right result.
    if (count_ > kSentinelIndex) {
      const int32_t r = timed(v_, "waitForUpdate while stopped", 20ms + kWaitSlack,
                              [&] { return waitForUpdate(sentinel, 20'000); });
      expect(v_, r == 1, "waitForUpdate while stopped gave " + std::to_string(r));
    }
    std::this_thread::sleep_for(milliseconds(rng_.between(0, 30)));
  }

  void registerPrefix(int32_t count) {
    SharedState::Change change(s_);
    timed(v_, "setRobotAddresses", registrationBound(count),
          [&] { setRobotAddresses(layout_.data(), count); });
    registered(count);
  }

  // After a registration of `count`: the rows below it are cleared, the sentinels get new rows; the
  // rows that left the registration are cleared too, so that their robots are told to stop.
  void registered(int32_t count) {
    // Has to run before count_ is overwritten, because dropped() finds the rows that left by
    // comparing the new count with the old one.
    dropped(count);
    count_ = count;
    expect(v_, currNumRobots == static_cast<uint32_t>(count),
           "registration of " + std::to_string(count) + " left " + std::to_string(uint32_t(currNumRobots)));
    for (int k = 0; k < kSentinelCount; ++k) {
      const int index = kSentinelIndex + k;
      if (index < count) {
        // Read before the sentinel is commanded again below; after that the clearing could no
        // longer be observed.
        const CommandRow row = commandRow(index);
        expect(v_, row == CommandRow{}, "registration did not clear sentinel row: " + describe(row));
        sentinels_[static_cast<size_t>(k)] = CommandRow{};
        commandSentinel(k);
      }
    }
  }

  // Resets the models of the sentinels whose index lies from count up to, but not including, the
  // old count_. When a registration grows or stays the same, that range is empty and nothing
  // happens.
  void dropped(int32_t count) {
    for (int k = 0; k < kSentinelCount; ++k) {
      const int index = kSentinelIndex + k;
      if (index >= count && index < count_) {
        sentinels_[static_cast<size_t>(k)] = CommandRow{};
      }
    }
  }

  // Gives sentinel k a random row and records it as the expected one. Colours go in as full bytes,
  // 0 to 255, since setCompletePacket is expected to store them as given; the cap of 100 comes in
  // only through forAll().
  void commandSentinel(int k) {
    CommandRow row;
    row.leftSpeed = static_cast<int8_t>(rng_.between(-128, 127));
    row.rightSpeed = static_cast<int8_t>(rng_.between(-128, 127));
    row.redLed = rng_.byte();
    row.greenLed = rng_.byte();
    row.blueLed = rng_.byte();
    row.smallLeds = rng_.byte();
    // No sleep bit: a sleeping sentinel would stop answering.
    row.flagsTX[0] = static_cast<uint8_t>(rng_.byte() & ~kCalibrationRequest0 & ~0x08);
    // Calibration requests are left out of the model, because calibrateSensorsForAll can raise
    // them at other times and confirmSentinelDelivery() masks them out of what the robot received.
    row.flagsTX[1] = static_cast<uint8_t>(rng_.byte() & ~kCalibrationRequest1);
    const uint8_t flags[2] = {row.flagsTX[0], row.flagsTX[1]};
    timed(v_, "setCompletePacket", kQuickCall, [&] {
      setCompletePacket(kSentinelAddress + k, row.redLed, row.greenLed, row.blueLed, flags, row.leftSpeed,
                        row.rightSpeed, row.smallLeds);
    });
    sentinels_[static_cast<size_t>(k)] = row;
  }

  // Counts outside 0..100 are refused at once: nothing is registered, nothing waits.
  void refusedRegistration() {
    const int32_t count = rng_.pick(std::vector<int32_t>{-1, -100, 101, 1000});
    const uint32_t before = currNumRobots;
    timed(v_, "setRobotAddresses with a refused count", kQuickCall,
          [&] { setRobotAddresses(layout_.data(), count); });
    expect(v_, currNumRobots == before, "a registration of " + std::to_string(count) + " was not refused");
    // Lies outside the range of ten unknown addresses that the workers query, so the two checks do
    // not touch the same address.
    const int32_t unknown = kUnknownAddress + 99;
    // Index count_ is the first one past the registered rows, the nearest value that must be
    // refused.
    timed(v_, "setRobotAddress past the count", kQuickCall, [&] { setRobotAddress(count_, unknown); });
    expect(v_, getIdFromAddress(unknown) == -1, "setRobotAddress past the count registered an address");
  }

  void readdressStranger() {
    const int index = kStrangerIndex + rng_.between(0, kStrangerCount - 1);
    // A stranger outside the registered prefix has no live index, so there is nothing to
    // readdress.
    if (index >= count_) {
      return;
    }
    SharedState::Change change(s_);
    // The layout is changed along with the table, so that later prefix registrations carry the new
    // address too. Each address is handed out once, so the lookup below cannot match an earlier
    // stranger.
    layout_[static_cast<size_t>(index)] = nextStranger_++;
    timed(v_, "setRobotAddress", kRegistrationWait + kWaitSlack,
          [&] { setRobotAddress(index, layout_[static_cast<size_t>(index)]); });
    expect(v_, getIdFromAddress(layout_[static_cast<size_t>(index)]) == index,
           "setRobotAddress did not give index " + std::to_string(index) + " its address");
  }

  // While paused at most the exchange under way completes, so a wait, which needs two exchanges
  // after its reset, cannot see a delivery.
  void pause() {
    // No Change is needed for a pause: command rows and registrations stay as they are, and the
    // workers may go on comparing their models.
    timed(v_, "stopTransferData", kQuickCall, [] { stopTransferData(); });
    std::this_thread::sleep_for(5ms);
    if (started_ && count_ > kSentinelIndex) {
      const int32_t r = timed(v_, "waitForUpdate while paused", 30ms + kWaitSlack,
                              [] { return waitForUpdate(kSentinelAddress, 30'000); });
      expect(v_, r == 1, "waitForUpdate while paused gave " + std::to_string(r));
    }
    // Holds the pause for up to 60 ms more, so that worker calls and waits fall into it as well.
    std::this_thread::sleep_for(milliseconds(rng_.between(0, 60)));
    timed(v_, "resumeTransferData", kQuickCall, [] { resumeTransferData(); });
  }

  // The ForAll setters write every registered row by index: sentinels get their own values back
  // (colours capped at 100), strangers zeros, the workers' robots anything.
  void forAll() {
    SharedState::Change change(s_);
    std::array<int8_t, 100> left{}, right{};
    std::array<uint8_t, 100> red{}, green{}, blue{};
    // Entries that neither this loop nor the next one fills stay zero. The strangers depend on
    // that, since the workers require their command rows to be empty at any time.
    for (int i = kWorkerIndex; i < kStrangerIndex; ++i) {
      left[static_cast<size_t>(i)] = static_cast<int8_t>(rng_.byte());
      right[static_cast<size_t>(i)] = static_cast<int8_t>(rng_.byte());
      red[static_cast<size_t>(i)] = rng_.byte();
      green[static_cast<size_t>(i)] = rng_.byte();
      blue[static_cast<size_t>(i)] = rng_.byte();
    }
    for (int k = 0; k < kSentinelCount; ++k) {
      const auto i = static_cast<size_t>(kSentinelIndex + k);
      CommandRow &s = sentinels_[static_cast<size_t>(k)];
      left[i] = s.leftSpeed;
      right[i] = s.rightSpeed;
      red[i] = s.redLed;
      green[i] = s.greenLed;
      blue[i] = s.blueLed;
    }
    // The setter gets a writable array and caps it in place, so the expected values need a copy
    // taken before the call.
    const auto wantRed = red;
    timed(v_, "setLeftSpeedForAll", kQuickCall, [&] { setLeftSpeedForAll(left.data()); });
    timed(v_, "setRightSpeedForAll", kQuickCall, [&] { setRightSpeedForAll(right.data()); });
    timed(v_, "setRedForAll", kQuickCall, [&] { setRedForAll(red.data()); });
    timed(v_, "setGreenForAll", kQuickCall, [&] { setGreenForAll(green.data()); });
    timed(v_, "setBlueForAll", kQuickCall, [&] { setBlueForAll(blue.data()); });
    timed(v_, "calibrateSensorsForAll", kQuickCall, [] { calibrateSensorsForAll(); });
    for (int i = 0; i < 100; ++i) {
      // Only the entries of registered rows are capped in the caller's array: a 180 at an index
      // below count_ must come back as 100, while a 180 at or past count_ must still be 180.
      const uint8_t want =
          i < count_ && wantRed[static_cast<size_t>(i)] > 100 ? 100 : wantRed[static_cast<size_t>(i)];
      expect(v_, red[static_cast<size_t>(i)] == want,
             "setRedForAll: caller's entry " + std::to_string(i) + " is " +
                 std::to_string(red[static_cast<size_t>(i)]));
    }
    // The table now holds capped colours, so the models follow: a sentinel last commanded with red
    // 200 is expected at 100 from here on. Speeds were written back unchanged and need no update.
    for (int k = 0; k < kSentinelCount; ++k) {
      if (kSentinelIndex + k < count_) {
        CommandRow &s = sentinels_[static_cast<size_t>(k)];
        s.redLed = std::min<uint8_t>(s.redLed, 100);
        s.greenLed = std::min<uint8_t>(s.greenLed, 100);
        s.blueLed = std::min<uint8_t>(s.blueLed, 100);
      }
    }
  }

  // A robot that never answers is never reported delivered; the call serves it alone afterwards.
  void sendToSilentRobot() {
    SharedState::Change change(s_);
    const uint8_t flags[2] = {0, 0};
    // In microseconds, so at most 50 ms. It is added to the registration bound because the call
    // first registers the robot and then waits for it.
    const auto timeout = static_cast<uint32_t>(rng_.between(0, 50'000));
    const int32_t r =
        timed(v_, "sendMessageToRobot", registrationBound(1) + std::chrono::microseconds(timeout),
              [&] { return sendMessageToRobot(kSilentAddress, 10, 20, 30, flags, 5, -5, 0x0F, timeout); });
    expect(v_, r == 1, "sendMessageToRobot to a robot that never answers gave " + std::to_string(r));
    expect(v_, currNumRobots == 1u && getIdFromAddress(kSilentAddress) == 0,
           "sendMessageToRobot did not leave its robot alone at index 0");
    // As in registered(), the old count_ is still needed here, so it is replaced only afterwards.
    dropped(1);
    count_ = 1;
  }

  // Makes one to four transfers in one direction fail or come up short. Nothing is checked here;
  // the sentinel check after each action shows whether the command rows survived.
  void fault() {
    const auto dir = rng_.chance(0.5) ? sim::Direction::Out : sim::Direction::In;
    const int count = rng_.between(1, 4);
    if (rng_.chance(0.5)) {
      const int code = rng_.pick(std::vector<int>{LIBUSB_ERROR_IO, LIBUSB_ERROR_TIMEOUT, LIBUSB_ERROR_PIPE});
      sim::failTransfers(dir, count, code, std::chrono::microseconds(rng_.between(0, 8000)));
    } else {
      sim::shortTransfers(dir, count, rng_.between(0, 63));
    }
  }

  // A delivered command is the sentinel's current row, as the simulated robot received it. Only
  // without transfer faults: a failed send followed by a good reply also counts as delivered.
  void confirmSentinelDelivery() {
    const int k = rng_.between(0, kSentinelCount - 1);
    const int32_t address = kSentinelAddress + k;
    // The lookup also covers a sentinel outside the current prefix, or one displaced by
    // sendToSilentRobot().
    if (!started_ || scenario_.transferFaults || getIdFromAddress(address) != kSentinelIndex + k) {
      return;
    }
    const int32_t r =
        timed(v_, "waitForUpdate", 300ms + kWaitSlack, [&] { return waitForUpdate(address, 300'000); });
    // Both scenarios lose replies, so a wait that runs out is no violation; only a reported
    // delivery gives something to compare.
    if (r != 0) {
      return;
    }
    const auto seen = sim::robot(address);
    const CommandRow &want = sentinels_[static_cast<size_t>(k)];
    expect(v_, seen.has_value(), "a delivered sentinel is unknown to the simulator");
    if (seen) {
      // A speed of -128 stays -128 in the command row but reaches the robot as -127, so the
      // received speed is compared with the converted value and checkSentinels() with the raw one.
      const auto wire = [](int8_t speed) { return speed == -128 ? int8_t{-127} : speed; };
      expect(v_,
             seen->leftSpeed == wire(want.leftSpeed) && seen->rightSpeed == wire(want.rightSpeed) &&
                 seen->red == want.redLed && seen->green == want.greenLed && seen->blue == want.blueLed &&
                 seen->smallLeds == want.smallLeds &&
                 (seen->flags0 & ~kCalibrationRequest0) == want.flagsTX[0] &&
                 (seen->flags1 & ~kCalibrationRequest1) == want.flagsTX[1],
             "sentinel " + std::to_string(address) + " received something else than " + describe(want));
    }
  }

  // Only the controller commands the sentinels; their rows must hold what it last gave them.
  void checkSentinels() {
    // Unregistered sentinels are checked too: their models are empty, so their rows must be empty
    // as well.
    for (int k = 0; k < kSentinelCount; ++k) {
      const CommandRow row = commandRow(kSentinelIndex + k);
      expect(v_, row == sentinels_[static_cast<size_t>(k)],
             "sentinel row " + std::to_string(kSentinelIndex + k) + " holds " + describe(row) +
                 ", expected " + describe(sentinels_[static_cast<size_t>(k)]));
    }
  }

  SharedState &s_;
  Violations &v_;
  Scenario scenario_;
  Rng rng_;
  Layout layout_;
  // The expected command row of each sentinel, all zero while it is not registered.
  std::array<CommandRow, kSentinelCount> sentinels_{};
  // The size of the last accepted registration; indexes from here on are not registered.
  int32_t count_ = 0;
  // Starts just past the strangers' initial addresses and only grows, so that no address is used
  // twice.
  int32_t nextStranger_ = kStrangerAddress + kStrangerCount;
  bool started_ = false;
  bool started_once_ = false;
};

} // namespace

int runController(SharedState &shared, const Scenario &scenario, std::chrono::milliseconds duration,
                  uint32_t seed) {
  return Controller(shared, scenario, seed).run(duration);
}

} // namespace morvik::property
