/*
 * Table getters are checked here by writing the library's arrays by hand and reading them back
 * through the public calls, without starting communication. SetUp registers two robots, and their
 * order of registration decides which row of each array is theirs. Arrays with several values per
 * robot are flat, with the rows one after another, so many checks aim at row boundaries: a
 * neighbour's value must not leak in, and an unregistered robot must give the fixed result. The
 * battery percentage is the exception to plain reading, as it depends on an earlier getBatteryAdc
 * call.
 */
#include <morvik-link.h>

#include "table-fixture.h"

using namespace morvik;
using namespace morvik::testing;

namespace {

constexpr int32_t kAddress = 3000;
// Not passed to registerDirectly, so each lookup of it takes the unregistered path.
constexpr int32_t kUnknown = 12;

class Getters : public TableTest {
protected:
  void SetUp() override {
    TableTest::SetUp();
    // The order fixes the index: 3000 gets 0 and 3001 gets 1. The tests rely on this when they
    // write rows directly.
    registerDirectly({kAddress, 3001});
  }
};

} // namespace

TEST_F(Getters, FreshRobotReadsZero) {
  // Preset to 9 so that a getter which wrote nothing would fail the check for zeros.
  int32_t prox[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  getAllProximity(kAddress, prox);
  for (int32_t v : prox) {
    EXPECT_EQ(v, 0);
  }
  EXPECT_EQ(getProximity(kAddress, 7), 0);
  EXPECT_EQ(getAccX(kAddress), 0);
  EXPECT_EQ(getVerticalAngle(kAddress), 0);
  EXPECT_EQ(getBatteryAdc(kAddress), 0);
  EXPECT_EQ(getBatteryPercent(kAddress), 0);
  EXPECT_EQ(getSelector(kAddress), 0);
  EXPECT_EQ(getOdomYpos(kAddress), 0);
}

// Robot 3001 has index 1, so its rows start at 8 for proximity, 4 for ground and 2 for flagsTX.
// getProximity(3001, 3) therefore reads proxValue[11], which holds 103. Each array gets its own
// range of values, so reading the wrong array shows up as well as reading the wrong row.
TEST_F(Getters, ValuesComeFromTheRobotsOwnRow) {
  for (int k = 0; k < 8; ++k) {
    proxValue[8 + k] = 100 + k;
    proxAmbientValue[8 + k] = 200 + k;
  }
  for (int k = 0; k < 4; ++k) {
    groundValue[4 + k] = 300 + k;
    groundAmbientValue[4 + k] = 400 + k;
  }
  accX[1] = -5;
  accY[1] = 6;
  accZ[1] = 7;
  leftMotSteps[1] = -123456;
  rightMotSteps[1] = 654321;
  odomTheta[1] = 35;
  odomXpos[1] = -10;
  odomYpos[1] = 20;
  selector[1] = 12;
  tvRemote[1] = 7;
  // 0xC8 has its top bit set: the getter must give 200, where a sign-extended byte would give -56.
  flagsRX[1] = 0xC8;
  flagsTX[2] = 0x43;
  flagsTX[3] = 0x01;

  constexpr int32_t robot = 3001;
  EXPECT_EQ(getProximity(robot, 3), 103);
  EXPECT_EQ(getProximityAmbient(robot, 7), 207);
  EXPECT_EQ(getGround(robot, 0), 300);
  EXPECT_EQ(getGroundAmbient(robot, 3), 403);
  int32_t ground[4] = {};
  getAllGroundAmbient(robot, ground);
  EXPECT_EQ(ground[2], 402);
  int32_t amb[8] = {};
  getAllProximityAmbient(robot, amb);
  EXPECT_EQ(amb[4], 204);
  getAllGround(robot, ground);
  EXPECT_EQ(ground[1], 301);
  EXPECT_EQ(getAccX(robot), -5);
  EXPECT_EQ(getAccY(robot), 6);
  EXPECT_EQ(getAccZ(robot), 7);
  EXPECT_EQ(getLeftMotSteps(robot), -123456);
  EXPECT_EQ(getRightMotSteps(robot), 654321);
  EXPECT_EQ(getOdomTheta(robot), 35);
  EXPECT_EQ(getOdomXpos(robot), -10);
  EXPECT_EQ(getOdomYpos(robot), 20);
  EXPECT_EQ(getSelector(robot), 12);
  EXPECT_EQ(getTVRemoteCommand(robot), 7);
  EXPECT_EQ(getFlagRX(robot), 0xC8);
  EXPECT_EQ(getFlagTX(robot, 0), 0x43);
  EXPECT_EQ(getFlagTX(robot, 1), 0x01);
}

// The source arrays are filled for three robots while only two are registered. The last copied
// proximity value is index 15, holding 16, and index 16 must keep its initial zero.
TEST_F(Getters, FromAllCopiesEveryRegisteredRobotAndNoMore) {
  for (int i = 0; i < 8 * 3; ++i) {
    proxValue[i] = i + 1;
    proxAmbientValue[i] = -(i + 1);
  }
  for (int i = 0; i < 4 * 3; ++i) {
    groundValue[i] = 10 * (i + 1);
    groundAmbientValue[i] = -10 * (i + 1);
  }
  // There is room for three robots, so copying one row too many changes a checked element and does
  // not write past the buffer.
  int32_t prox[24] = {}, amb[24] = {}, ground[12] = {}, groundAmb[12] = {};
  getAllProximityFromAll(prox);
  getAllProximityAmbientFromAll(amb);
  getAllGroundFromAll(ground);
  getAllGroundAmbientFromAll(groundAmb);
  EXPECT_EQ(prox[15], 16);
  EXPECT_EQ(prox[16], 0) << "robot index 2 is not registered";
  EXPECT_EQ(amb[9], -10);
  EXPECT_EQ(ground[7], 80);
  EXPECT_EQ(ground[8], 0);
  EXPECT_EQ(groundAmb[0], -10);
}

// Bit 0 alone reports charging, and 0x06 sets both button and charged. The case 0xF8 shows that
// the upper five bits affect none of the three, while getFlagRX returns the whole byte.
TEST_F(Getters, StatusBitsAsSent) {
  const struct {
    uint8_t flags;
    int charging, button, charged;
  } cases[] = {{0x06, 0, 1, 1}, {0x01, 1, 0, 0}, {0xF8, 0, 0, 0}, {0xFF, 1, 1, 1}};
  for (const auto &c : cases) {
    flagsRX[0] = c.flags;
    EXPECT_EQ(robotIsCharging(kAddress), c.charging) << int(c.flags);
    EXPECT_EQ(buttonIsPressed(kAddress), c.button) << int(c.flags);
    EXPECT_EQ(robotIsCharged(kAddress), c.charged) << int(c.flags);
    EXPECT_EQ(getFlagRX(kAddress), c.flags);
  }
}

TEST_F(Getters, BatteryPercentFollowsTheLatestAdcReading) {
  batteryAdc[0] = 900;
  EXPECT_EQ(getBatteryPercent(kAddress), 0) << "nothing computed before getBatteryAdc";

  // The percentage is (adc - 780) * 100 / 154 cut to a whole number and held within 0 to 100. For
  // 782 that is 200 / 154, giving 1; 933 gives 99 and 934 exactly 100.
  const struct {
    uint32_t adc;
    int32_t percent;
  } cases[] = {{0, 0},    {780, 0},   {781, 0},    {782, 1},    {857, 50},
               {933, 99}, {934, 100}, {1023, 100}, {65535, 100}};
  for (const auto &c : cases) {
    batteryAdc[0] = c.adc;
    // This call must come first: it refreshes the percentage that getBatteryPercent then returns.
    EXPECT_EQ(getBatteryAdc(kAddress), static_cast<int32_t>(c.adc));
    EXPECT_EQ(getBatteryPercent(kAddress), c.percent) << c.adc;
  }
  // The float computation agrees with the integer percentage over the whole range.
  for (uint32_t adc = 781; adc <= 933; ++adc) {
    batteryAdc[0] = adc;
    getBatteryAdc(kAddress);
    EXPECT_EQ(getBatteryPercent(kAddress), static_cast<int32_t>((adc - 780) * 100 / 154)) << adc;
  }
}

TEST(VerticalAngle, WholeDegreesFrom0To359) {
  // Zero points along positive y and the angle grows towards positive x. The expected values fit
  // truncation towards zero before 360 is added to a negative angle: (-1, -1000) is about -179.94,
  // becomes -179 and then 181, while (-1, 1000) is about -0.06 and becomes 0.
  const struct {
    int32_t x, y, angle;
  } cases[] = {{0, 0, 0},        {1000, 0, 90},      {0, -1000, 180},     {-1000, 0, 270},
               {-1, -1000, 181}, {1, -1000, 179},    {-1, 1000, 0},       {0, 1000, 0},
               {1000, 1000, 45}, {-1000, 1000, 315}, {-1000, -1000, 225}, {1000, -1000, 135}};
  for (const auto &c : cases) {
    EXPECT_EQ(computeVerticalAngle(c.x, c.y), c.angle) << c.x << ", " << c.y;
  }
}

TEST_F(Getters, UnregisteredAndOutOfRangeGiveTheFixedResults) {
  proxValue[8] = 55; // robot 1's sensor 0, one step past robot 0's row
  groundValue[4] = 66;
  flagsTX[2] = 77;

  EXPECT_EQ(getProximity(kAddress, 8), -1);
  EXPECT_EQ(getProximity(kAddress, -1), -1);
  EXPECT_EQ(getProximityAmbient(kAddress, 8), -1);
  EXPECT_EQ(getGround(kAddress, 4), -1);
  EXPECT_EQ(getGroundAmbient(kAddress, -3), -1);
  EXPECT_EQ(getFlagTX(kAddress, 2), -1);
  EXPECT_EQ(getFlagTX(kAddress, -1), -1);

  // For an unknown robot the array getters return nothing, so the only sign of it is that the
  // caller's buffer keeps its old contents.
  int32_t untouched[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  getAllProximity(kUnknown, untouched);
  getAllGround(kUnknown, untouched);
  getAllProximityAmbient(kUnknown, untouched);
  getAllGroundAmbient(kUnknown, untouched);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(untouched[k], k + 1);
  }
  for (auto get : {getAccX, getAccY, getAccZ, getVerticalAngle, getBatteryAdc, getBatteryPercent, getFlagRX,
                   getLeftMotSteps, getRightMotSteps, getOdomTheta, getOdomXpos, getOdomYpos}) {
    EXPECT_EQ(get(kUnknown), -1);
  }
  EXPECT_EQ(getProximity(kUnknown, 0), -1);
  EXPECT_EQ(getGround(kUnknown, 0), -1);
  EXPECT_EQ(getFlagTX(kUnknown, 0), -1);
  // The selector and the remote command use 255 for an unknown robot, and the status calls below
  // use 0, which a caller cannot tell from a real "no".
  EXPECT_EQ(getSelector(kUnknown), 255);
  EXPECT_EQ(getTVRemoteCommand(kUnknown), 255);
  EXPECT_EQ(robotIsCharging(kUnknown), 0);
  EXPECT_EQ(robotIsCharged(kUnknown), 0);
  EXPECT_EQ(buttonIsPressed(kUnknown), 0);
}

TEST_F(Getters, LockingCallsForTheServedGroupReleaseTheLock) {
  currPacketId = 0; // robot 0 is in the group being exchanged, so every call takes mutexRx
  flagsRX[0] = 0x07;
  EXPECT_EQ(robotIsCharging(kAddress), 1);
  EXPECT_EQ(robotIsCharging(kAddress), 1);
  EXPECT_EQ(robotIsCharged(kAddress), 1);
  EXPECT_EQ(buttonIsPressed(kAddress), 1);
  EXPECT_EQ(getVerticalAngle(kAddress), 0);
  // A successful try_lock takes the mutex, so the unlock has to follow, or later code needing it
  // would block.
  EXPECT_TRUE(mutexRx.try_lock()) << "a getter left mutexRx locked";
  mutexRx.unlock();
  EXPECT_TRUE(mutexTx.try_lock());
  mutexTx.unlock();
}
