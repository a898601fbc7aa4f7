#include "table-fixture.h"

#include <array>
#include <atomic>
#include <climits>
#include <random>
#include <thread>

using namespace morvik;
using namespace morvik::testing;

using RobotTable = TableTest;

TEST_F(RobotTable, LookupFindsOnlyRegisteredAddressesFirstIndexWinning) {
  EXPECT_EQ(getIdFromAddress(0), -1) << "nothing is registered before a registration";
  EXPECT_EQ(getIdFromAddress(3), -1);

  registerDirectly({3, 7, 3});
  EXPECT_EQ(getIdFromAddress(3), 0);
  EXPECT_EQ(getIdFromAddress(7), 1);
  EXPECT_EQ(getIdFromAddress(8), -1);

  // A stale address beyond the count is not registered.
  robotAddress[3] = 42;
  indexRobotAddresses();
  EXPECT_EQ(getIdFromAddress(42), -1);
}

// The lookup as the table itself answers it: the first index below the count holding the address.
int32_t firstRegisteredIndex(int32_t address) {
  for (uint32_t i = 0; i < currNumRobots; ++i) {
    if (robotAddress[i] == address) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

TEST_F(RobotTable, LookupAgreesWithTheTableForAnyRegistration) {
  // Addresses from small ranges, so that duplicates and index collisions are common; the extremes
  // of the type and 0 (the address of every row at load) among them.
  std::mt19937 random(11);
  const int32_t extremes[] = {0, -1, INT32_MIN, INT32_MAX, 0x10000, -0x10000};
  for (int table = 0; table < 300; ++table) {
    const int32_t spread = table % 3 == 0 ? 8 : table % 3 == 1 ? 150 : 1 << 30;
    std::uniform_int_distribution<int32_t> pick(-spread, spread);
    for (auto &cell : robotAddress) {
      cell = random() % 10 == 0 ? extremes[random() % 6] : pick(random);
    }
    indexRobotAddresses();
    currNumRobots = static_cast<uint32_t>(random() % (kMaxRobots + 1));
    for (int32_t i = 0; i < kMaxRobots; ++i) {
      const int32_t address = robotAddress[i];
      ASSERT_EQ(getIdFromAddress(address), firstRegisteredIndex(address))
          << "table " << table << ", address " << address << " at " << i << ", " << currNumRobots
          << " robots";
    }
    for (const int32_t address : extremes) {
      ASSERT_EQ(getIdFromAddress(address), firstRegisteredIndex(address)) << "table " << table;
    }
    const int32_t stranger = spread + 5; // outside the range and no extreme: never in the table
    ASSERT_EQ(getIdFromAddress(stranger), -1) << "table " << table;
  }
}

TEST_F(RobotTable, LookupOfAnUnchangedRobotHoldsWhileTheIndexIsRebuilt) {
  // Two registrations that differ everywhere except at index 5 and at the count: a robot that keeps
  // its index keeps its lookup result throughout, while the other rows are renamed over and over.
  constexpr int32_t kKept = 777;
  std::array<int32_t, kMaxRobots> first{}, second{};
  for (int32_t i = 0; i < kMaxRobots; ++i) {
    first[static_cast<size_t>(i)] = 1000 + i;
    second[static_cast<size_t>(i)] = 5000 + i;
  }
  first[5] = second[5] = kKept;
  for (int32_t i = 0; i < kMaxRobots; ++i) {
    robotAddress[i] = first[static_cast<size_t>(i)];
  }
  indexRobotAddresses();
  currNumRobots = kMaxRobots;

  std::atomic<bool> reading{false}, done{false};
  std::thread renamer([&] {
    while (!reading) {
    }
    for (int round = 0; round < 20000; ++round) {
      const auto &layout = round % 2 == 0 ? second : first;
      for (int32_t i = 0; i < kMaxRobots; ++i) {
        robotAddress[i] = layout[static_cast<size_t>(i)];
      }
      indexRobotAddresses();
    }
    done = true;
  });
  long wrong = 0, lookups = 0;
  reading = true;
  while (!done) {
    wrong += getIdFromAddress(kKept) != 5;
    const int32_t renamed = getIdFromAddress(1000 + 50);
    wrong += renamed != 50 && renamed != -1;
    wrong += getIdFromAddress(9999) != -1;
    ++lookups;
  }
  renamer.join();
  EXPECT_EQ(wrong, 0) << "of " << lookups << " rounds of lookups";
  EXPECT_EQ(getIdFromAddress(1000 + 50), 50) << "the last rebuild had the first layout";
  EXPECT_EQ(getIdFromAddress(5000 + 50), -1);
}

TEST_F(RobotTable, LockDecisionCoversExactlyTheGroupBeingExchanged) {
  currPacketId = 2;
  for (int32_t index : {8, 9, 10, 11}) {
    EXPECT_EQ(checkConcurrency(index), 1) << index;
  }
  for (int32_t index : {7, 12, -1, 0}) {
    EXPECT_EQ(checkConcurrency(index), 0) << index;
  }
  currPacketId = 0;
  EXPECT_EQ(checkConcurrency(-1), 0) << "an unregistered lookup never locks";
  EXPECT_EQ(checkConcurrency(0), 1);
}

TEST_F(RobotTable, ResetClearsTheCommandRowButNotSleepCountersOrSensors) {
  registerDirectly({5});
  redLed[0] = 1;
  greenLed[0] = 2;
  blueLed[0] = 3;
  flagsTX[0] = 0x08;
  flagsTX[1] = 0x01;
  leftSpeed[0] = -5;
  rightSpeed[0] = 5;
  smallLeds[0] = 0xFF;
  sleepEnabledFlag[0] = 1;
  calibrationSent[0] = 2;
  calibrateOdomSent[0] = 1;
  lastMessageSentFlag[0] = 3;
  proxValue[0] = 77;
  redLed[1] = 9; // the neighbour's row stays

  resetRobotData(0);

  EXPECT_EQ(redLed[0] + greenLed[0] + blueLed[0] + flagsTX[0] + flagsTX[1] + smallLeds[0], 0);
  EXPECT_EQ(leftSpeed[0], 0);
  EXPECT_EQ(rightSpeed[0], 0);
  EXPECT_EQ(sleepEnabledFlag[0], 1);
  EXPECT_EQ(calibrationSent[0], 2);
  EXPECT_EQ(calibrateOdomSent[0], 1);
  EXPECT_EQ(lastMessageSentFlag[0], 3);
  EXPECT_EQ(proxValue[0], 77);
  EXPECT_EQ(robotAddress[0], 5);
  EXPECT_EQ(redLed[1], 9);
}
