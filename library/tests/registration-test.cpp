// What a registration does to the rows it changes: robots that leave it are told to stop, a robot
// new at an index starts clean, the same robot registered again keeps what it had.
#include <algorithm>
#include <functional>
#include <string>
#include <thread>

#include "link-fixture.h"

using namespace morvik;
using namespace morvik::testing;
using namespace std::chrono_literals;

namespace {

using Registration = LinkTest;

constexpr int32_t kFirst = 1000;

// The speed byte the simulated robot last heard from the library.
int8_t heardLeftSpeed(int32_t address) {
  const auto view = sim::robot(address);
  return view ? view->leftSpeed : int8_t{-1};
}

} // namespace

TEST_F(Registration, RobotsThatLeaveTheRegistrationAreToldToStop) {
  // 5: the dropped robots share the last group with registered ones; 4, 1, 0: whole groups leave
  // the rotation (with no robot, group 0 is still served).
  const int32_t cases[] = {5, 4, 1, 0};
  for (const int32_t after : cases) {
    SCOPED_TRACE("8 then " + std::to_string(after));
    int32_t list[8];
    for (int32_t i = 0; i < 8; ++i) {
      list[i] = kFirst + i;
    }
    startCommunication(list, 8);
    for (int32_t address : list) {
      setLeftSpeed(address, 50);
      setRightSpeed(address, 50);
    }
    for (int32_t address : list) {
      ASSERT_EQ(waitForUpdate(address, 1'000'000), 0);
      ASSERT_EQ(heardLeftSpeed(address), 50);
    }

    setRobotAddresses(list, after);

    for (int32_t i = after; i < 8; ++i) {
      EXPECT_EQ(leftSpeed[i], 0) << "row " << i;
      EXPECT_EQ(rightSpeed[i], 0) << "row " << i;
      EXPECT_EQ(getIdFromAddress(list[i]), -1) << "row " << i;
    }
    // Also robots whose group is no longer served heard the stop before it left the rotation.
    for (int32_t i = after; i < 8; ++i) {
      EXPECT_TRUE(eventually([&] { return heardLeftSpeed(list[i]) == 0; }, 2s))
          << "robot " << list[i] << " drives on at " << int(heardLeftSpeed(list[i]));
    }
    for (int32_t i = 0; i < after; ++i) {
      EXPECT_EQ(leftSpeed[i], 0) << "a registered index starts with a clear command row";
    }
    stopCommunication();
    sim::reset();
    clearTable();
  }
}

TEST_F(Registration, OnASlowLinkEveryDroppedRobotHearsItsStopBeforeTheRegistrationReturns) {
  // 10 ms per transfer: one rotation of 25 groups takes a quarter of a second, far longer than a
  // registration wait, yet each of the 24 leaving groups must go out once more with its stop.
  sim::setLatency(10ms);
  int32_t list[kMaxRobots];
  for (int32_t i = 0; i < kMaxRobots; ++i) {
    list[i] = kFirst + i;
  }
  startCommunication(list, kMaxRobots);
  int8_t speeds[kMaxRobots];
  std::fill(std::begin(speeds), std::end(speeds), int8_t{50});
  setLeftSpeedForAll(speeds);
  for (int32_t address : list) {
    ASSERT_TRUE(eventually([&] { return heardLeftSpeed(address) == 50; }, 30s)) << address;
  }

  setRobotAddresses(list, 4);

  int stillDriving = 0;
  for (int32_t i = 4; i < kMaxRobots; ++i) {
    stillDriving += heardLeftSpeed(list[i]) == 0 ? 0 : 1;
  }
  EXPECT_EQ(stillDriving, 0) << "dropped robots that never got a slot with speed 0";
}

TEST_F(Registration, ARobotNewAtAnIndexStartsWithoutThePreviousRobotsSleepAndReadings) {
  const int32_t previous = kFirst;
  const int32_t newcomer = kFirst + 1;
  const struct {
    const char *how;
    std::function<void(int32_t address)> give; // gives index 0 the address
  } ways[] = {
      {"setRobotAddresses", [](int32_t address) { setRobotAddresses(&address, 1); }},
      {"setRobotAddress", [](int32_t address) { setRobotAddress(0, address); }},
      {"setCompletePacketForAll",
       [](int32_t address) {
         const uint8_t zero[2] = {0, 0};
         const int8_t still[1] = {0};
         setCompletePacketForAll(&address, zero, zero, zero, zero, still, still, zero);
       }},
  };
  for (const auto &way : ways) {
    for (const bool same : {false, true}) {
      SCOPED_TRACE(std::string(way.how) + (same ? ", same address" : ", new address"));
      sim::setRobotAbsent(newcomer, true); // a robot that never answers
      startCommunication(&previous, 1);
      ASSERT_EQ(waitForUpdate(previous, 1'000'000), 0);
      enableSleep(previous);
      ASSERT_TRUE(eventually([&] { return sim::robot(previous)->sleeping; }));
      // What the robot reported before it fell asleep (asleep, it reports nothing more).
      fillSensorRow(0, 100);
      const std::vector<int32_t> reported = sensorRow(0);

      way.give(same ? previous : newcomer);
      const int32_t now = same ? previous : newcomer;
      ASSERT_EQ(getIdFromAddress(now), 0);

      if (same) {
        EXPECT_EQ(sleepEnabledFlag[0], 1) << "the same robot keeps its sleep form";
        EXPECT_EQ(sensorRow(0), reported) << "the same robot keeps its readings";
      } else {
        EXPECT_EQ(sleepEnabledFlag[0], 0);
        EXPECT_EQ(sensorRow(0), std::vector<int32_t>(reported.size(), 0))
            << "the newcomer inherited the previous robot's readings";
        int32_t prox[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        getAllProximity(now, prox);
        EXPECT_EQ(prox[7], 0);
        EXPECT_EQ(getBatteryPercent(now), 0);
        EXPECT_EQ(messageIsSent(now), 0) << "nothing was delivered to a robot that never answered";

        // Its commands go out in the normal form: the wheel speed is on the radio.
        setLeftSpeed(now, 30);
        sim::clearCommandLog();
        EXPECT_TRUE(eventually(
            [&] {
              for (const auto &record : sim::commandLog()) {
                if (slotAddress(record, 0) == now && slotByte(record, 0, 5) == 0x9E) {
                  return true;
                }
              }
              return false;
            },
            2s))
            << "the newcomer is still sent the previous robot's sleep form";
      }
      stopCommunication();
      sim::reset();
      clearTable();
    }
  }
}
