/*
 * Calls the library's setters on a table that holds two robots, then reads the table's arrays
 * directly to see what each call stored. The fixture puts addresses 3000 and 3001 at indexes 0 and
 * 1, so flag bytes 0 and 1 belong to the first robot and bytes 2 and 3 to the second. The tests
 * start no communication, so a cell keeps what the setter left in it. Many tests seed a cell with
 * a nonzero value first, to tell a setter that writes it from one that leaves it alone.
 */
#include <morvik-link.h>

#include "table-fixture.h"

using namespace morvik;
using namespace morvik::testing;

namespace {

constexpr int32_t kAddress = 3000;
constexpr int32_t kOther = 3001;

class Setters : public TableTest {
protected:
  // The base class zeroes addresses and count, so it must run before the registration; the other
  // way round the two robots would be wiped out again.
  void SetUp() override {
    TableTest::SetUp();
    registerDirectly({kAddress, kOther});
  }
  static int flags0() { return flagsTX[0]; }
};

} // namespace

// The single-colour setters cap the power at 100, so 101 and 255 are both stored as 100. The
// complete packet stores its colours as given: 200, 150 and 101 arrive unchanged.
TEST_F(Setters, ColoursClampAt100ExceptTheCompletePacket) {
  const struct { uint8_t power, stored; } cases[] = {{0, 0}, {99, 99}, {100, 100}, {101, 100}, {255, 100}};
  for (const auto &c : cases) {
    setRed(kAddress, c.power);
    setGreen(kAddress, c.power);
    setBlue(kAddress, c.power);
    EXPECT_EQ(redLed[0], c.stored) << int(c.power);
    EXPECT_EQ(greenLed[0], c.stored) << int(c.power);
    EXPECT_EQ(blueLed[0], c.stored) << int(c.power);
  }
  const uint8_t flags[2] = {0x08, 0x02};
  // Flag byte 0 carries 0x08, the bit enableSleep sets, yet sleepEnabledFlag must stay 0. The
  // speeds are the two ends of int8_t, which must not be clamped either.
  setCompletePacket(kAddress, 200, 150, 101, flags, -128, 127, 0x3C);
  EXPECT_EQ(redLed[0], 200);
  EXPECT_EQ(greenLed[0], 150);
  EXPECT_EQ(blueLed[0], 101);
  EXPECT_EQ(flagsTX[0], 0x08);
  EXPECT_EQ(flagsTX[1], 0x02);
  EXPECT_EQ(leftSpeed[0], -128);
  EXPECT_EQ(rightSpeed[0], 127);
  EXPECT_EQ(smallLeds[0], 0x3C);
  EXPECT_EQ(sleepEnabledFlag[0], 0) << "a stored sleep bit does not request the sleep form";
}

// Setters that clear start from 0xFF, so a bit lost by mistake shows: turnOffFrontIRs must leave
// 0xFF without 0x02, which is 0xFD. Setters that set bits keep the others, as 0x40 becoming 0x43
// shows. enableSleep is the exception: it assigns the byte, so 0x43 becomes 0x08 and not 0x4B.
TEST_F(Setters, FlagSettersChangeOnlyTheirBits) {
  const struct {
    const char *name;
    void (*set)(int32_t);
    uint8_t before, after;
  } cases[] = {
      {"turnOnFrontIRs", turnOnFrontIRs, 0x00, 0x02},
      {"turnOffFrontIRs", turnOffFrontIRs, 0xFF, 0xFD},
      {"turnOnBackIR", turnOnBackIR, 0x00, 0x01},
      {"turnOffBackIR", turnOffBackIR, 0xFF, 0xFE},
      {"turnOnAllIRs", turnOnAllIRs, 0x40, 0x43},
      {"turnOffAllIRs", turnOffAllIRs, 0xFF, 0xFC},
      {"enableTVRemote", enableTVRemote, 0x00, 0x04},
      {"disableTVRemote", disableTVRemote, 0xFF, 0xFB},
      {"enableObstacleAvoidance", enableObstacleAvoidance, 0x00, 0x40},
      {"disableObstacleAvoidance", disableObstacleAvoidance, 0xFF, 0xBF},
      {"enableCliffAvoidance", enableCliffAvoidance, 0x01, 0x81},
      {"disableCliffAvoidance", disableCliffAvoidance, 0xFF, 0x7F},
      {"enableSleep", enableSleep, 0x43, 0x08},
      {"disableSleep", disableSleep, 0xFF, 0xF7},
      {"calibrateSensors", calibrateSensors, 0x01, 0x11},
      {"resetFlagTX", resetFlagTX, 0xFF, 0x00},
  };
  for (const auto &c : cases) {
    flagsTX[0] = c.before;
    flagsTX[1] = 0x80;
    flagsTX[2] = 0x5A; // the other robot's flag byte 0
    c.set(kAddress);
    EXPECT_EQ(flags0(), c.after) << c.name;
    // resetFlagTX is the one setter in the list that clears both flag bytes; the others must leave
    // byte 1 at its seeded 0x80.
    EXPECT_EQ(flagsTX[1], c.set == resetFlagTX ? 0x00 : 0x80) << c.name;
    EXPECT_EQ(flagsTX[2], 0x5A) << c.name;
  }
}

// The sleep bit in the flag byte and sleepEnabledFlag are separate state. resetFlagTX clears the
// bit but leaves the flag, while disableSleep clears both and does not bring back the 0x43 that
// enableSleep overwrote.
TEST_F(Setters, SleepAssignsTheFlagByteAndSwitchesTheForm) {
  flagsTX[0] = 0x43;
  enableSleep(kAddress);
  EXPECT_EQ(flags0(), 0x08);
  EXPECT_EQ(sleepEnabledFlag[0], 1);
  resetFlagTX(kAddress);
  EXPECT_EQ(flags0(), 0x00);
  EXPECT_EQ(sleepEnabledFlag[0], 1) << "only disableSleep leaves the sleep form";
  enableSleep(kAddress);
  disableSleep(kAddress);
  EXPECT_EQ(flags0(), 0x00) << "bits cleared by sleep stay cleared";
  EXPECT_EQ(sleepEnabledFlag[0], 0);

  // All IRs on gives 0x03; taking the front bit 0x02 away leaves the back bit 0x01.
  turnOnAllIRs(kAddress);
  turnOffFrontIRs(kAddress);
  EXPECT_EQ(flags0(), 0x01);
}

// The counters are seeded with 7 and 9 so that the zeros can only come from the requests. The
// sensor request uses bit 0x10 of flag byte 0, the odometry request bit 0x01 of flag byte 1.
TEST_F(Setters, CalibrationRequestsRestartTheirSendCounters) {
  calibrationSent[0] = 7;
  calibrateOdomSent[0] = 9;
  calibrateSensors(kAddress);
  startOdometryCalibration(kAddress);
  EXPECT_EQ(calibrationSent[0], 0);
  EXPECT_EQ(calibrateOdomSent[0], 0);
  EXPECT_EQ(flagsTX[0] & 0x10, 0x10);
  EXPECT_EQ(flagsTX[1] & 0x01, 0x01);
}

TEST_F(Setters, SmallLedsByBitAndWhole) {
  // Any nonzero value, here 5, switches the LED on. LED n is bit n: LED 3 gives 0x08, LED 7 makes
  // it 0x88, and clearing LED 3 leaves 0x80.
  setSmallLed(kAddress, 3, 5);
  EXPECT_EQ(smallLeds[0], 0x08);
  setSmallLed(kAddress, 7, 1);
  EXPECT_EQ(smallLeds[0], 0x88);
  setSmallLed(kAddress, 3, 0);
  EXPECT_EQ(smallLeds[0], 0x80);
  // Only LEDs 0 to 7 exist. Shifting an int by 32 or more, or by a negative count, is undefined in
  // C++, so such numbers must be turned away before they become a bit mask.
  for (int32_t outside : {8, 9, 31, 32, -1, INT32_MIN, INT32_MAX}) {
    setSmallLed(kAddress, outside, 1);
    EXPECT_EQ(smallLeds[0], 0x80) << outside;
  }
  turnOnSmallLeds(kAddress);
  EXPECT_EQ(smallLeds[0], 0xFF);
  turnOffSmallLeds(kAddress);
  EXPECT_EQ(smallLeds[0], 0x00);
}

// Address 99 is not registered, so its lookup gives -1, which must not be used as an index. The
// loop ORs the cells of each row, so one stray bit in any of them makes the result nonzero, also
// in rows beyond the robot count.
TEST_F(Setters, UnregisteredAddressChangesNoRow) {
  const uint8_t flags[2] = {1, 1};
  setLeftSpeed(99, 10);
  setRed(99, 10);
  turnOnAllIRs(99);
  enableSleep(99);
  calibrateSensors(99);
  setSmallLed(99, 1, 1);
  turnOnSmallLeds(99);
  setCompletePacket(99, 1, 1, 1, flags, 1, 1, 1);
  for (int32_t i = 0; i < kMaxRobots; ++i) {
    EXPECT_EQ(leftSpeed[i] | redLed[i] | flagsTX[2 * i] | flagsTX[2 * i + 1] | smallLeds[i] |
                  sleepEnabledFlag[i],
              0)
        << i;
  }
}

// The arrays have three entries for two registered robots; the third shows that the loop ends at
// the robot count.
TEST_F(Setters, ForAllCoverEveryRegisteredIndexOnly) {
  int8_t left[3] = {1, 2, 3};
  int8_t right[3] = {-1, -2, -3};
  uint8_t red[3] = {10, 150, 100};
  setLeftSpeedForAll(left);
  setRightSpeedForAll(right);
  // The clamp is written back into the caller's array: red[1] goes from 150 to 100, so the green
  // and blue calls below already receive 100.
  setRedForAll(red);
  setGreenForAll(red);
  setBlueForAll(red);
  EXPECT_EQ(leftSpeed[1], 2);
  EXPECT_EQ(rightSpeed[1], -2);
  EXPECT_EQ(leftSpeed[2], 0) << "index 2 is not registered";
  EXPECT_EQ(redLed[1], 100);
  EXPECT_EQ(red[1], 100) << "the caller's entry shows what is sent";
  EXPECT_EQ(greenLed[0], 10);
  EXPECT_EQ(blueLed[2], 0);

  calibrationSent[1] = 4;
  calibrateSensorsForAll();
  EXPECT_EQ(flagsTX[0] & 0x10, 0x10);
  EXPECT_EQ(flagsTX[2] & 0x10, 0x10);
  EXPECT_EQ(flagsTX[4], 0);
  EXPECT_EQ(calibrationSent[1], 0);
}

// The call takes no count: it fills as many rows as are registered, so two robots need two entries
// per array and four flag bytes. It also renames the rows, after which the old addresses are no
// longer found. Its arrays are const and its colours unclamped, so 200 is stored as 200.
TEST_F(Setters, CompletePacketForAllRewritesRowsAndAddresses) {
  const int32_t addresses[2] = {4000, 4001};
  const uint8_t red[2] = {200, 1}, green[2] = {2, 3}, blue[2] = {4, 5}, leds[2] = {6, 7};
  const uint8_t flags[4] = {0x10, 0x01, 0x20, 0xFE};
  const int8_t left[2] = {-100, 100}, right[2] = {50, -50};
  setCompletePacketForAll(addresses, red, green, blue, flags, left, right, leds);

  EXPECT_EQ(getIdFromAddress(kAddress), -1);
  EXPECT_EQ(getIdFromAddress(kOther), -1);
  EXPECT_EQ(getIdFromAddress(4000), 0);
  EXPECT_EQ(getIdFromAddress(4001), 1);
  EXPECT_EQ(currNumRobots, 2u);
  EXPECT_EQ(redLed[0], 200);
  EXPECT_EQ(blueLed[1], 5);
  EXPECT_EQ(flagsTX[2], 0x20);
  EXPECT_EQ(flagsTX[3], 0xFE);
  EXPECT_EQ(leftSpeed[0], -100);
  EXPECT_EQ(rightSpeed[1], -50);
  EXPECT_EQ(smallLeds[1], 7);
}
