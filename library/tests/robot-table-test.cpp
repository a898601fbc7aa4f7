#include "table-fixture.h"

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
  EXPECT_EQ(getIdFromAddress(42), -1);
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
