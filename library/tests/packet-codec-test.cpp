/*
 * Pins the 64-byte packet layouts byte by byte, in both directions, against the shared robot
 * table. Command tests fill table rows, let buildCommandSlots write one group of four robots into
 * a buffer and compare the slots; reply tests hand a made-up packet to decodeReplySlots and read
 * the table back. Group g and slot k stand for robot 4 * g + k. A command packet has a header byte
 * followed by four 15-byte slots, a reply packet four 16-byte slots with the kind in byte 0. The
 * fixture's table is shared state, so tests that decode several packets in a row either clear it
 * or overwrite the field they check.
 */
#include <array>
#include <cstring>
#include <vector>

#include "morvik-lib/packet-codec.h"
#include "table-fixture.h"

using namespace morvik;
using namespace morvik::testing;

namespace {

using Bytes = std::vector<uint8_t>;

// Skips the header byte: slot 1, for instance, is packet bytes 16 to 30.
Bytes commandSlot(const uint8_t *tx, int k) {
  return Bytes(tx + 1 + 15 * k, tx + 1 + 15 * (k + 1));
}

// A reply packet with `slot` (16 bytes) at slot k and kind 0 elsewhere.
std::array<uint8_t, 64> replyWith(int k, const Bytes &slot) {
  std::array<uint8_t, 64> rx{};
  std::memcpy(rx.data() + 16 * k, slot.data(), 16);
  return rx;
}

} // namespace

// Bit 7 is set for forward and the low seven bits are the magnitude: 30 becomes 0x80 + 0x1E = 0x9E
// and -30 becomes 0x1E. Zero counts as forward, so a standing robot is sent 0x80, not 0x00.
TEST(SpeedByte, SignAndMagnitude) {
  const struct {
    int8_t speed;
    uint8_t byte;
  } cases[] = {{127, 0xFF},
               {100, 0xE4},
               {30, 0x9E},
               {1, 0x81},
               {0, 0x80},
               {-1, 0x01},
               {-30, 0x1E},
               {-100, 0x64},
               {-127, 0x7F},
               // Full reverse stays reverse: -128 has no 7-bit magnitude and goes out as -127.
               {-128, 0x7F}};
  for (const auto &c : cases) {
    EXPECT_EQ(speed(c.speed), c.byte) << int(c.speed);
  }
}

using CommandPacket = TableTest;

// The slot order is red, blue, green, flag byte 0, right speed, left speed, small LEDs, flag byte
// 1, five zero bytes, then the address with its high byte first. Blue precedes green and right
// precedes left, so the values differ to expose a swap.
TEST_F(CommandPacket, NormalSlotCarriesTheRowInWireOrder) {
  registerDirectly({0x0D80});
  redLed[0] = 100;
  blueLed[0] = 0;
  greenLed[0] = 50;
  flagsTX[0] = 0x43;
  rightSpeed[0] = 30;
  leftSpeed[0] = -30;
  smallLeds[0] = 0x0F;
  flagsTX[1] = 0x01;

  uint8_t tx[64] = {};
  tx[0] = kPacketHeader;
  buildCommandSlots(0, tx);

  EXPECT_EQ(commandSlot(tx, 0),
            (Bytes{0x64, 0x00, 0x32, 0x43, 0x9E, 0x1E, 0x0F, 0x01, 0, 0, 0, 0, 0, 0x0D, 0x80}));
  EXPECT_EQ(tx[0], kPacketHeader);
}

TEST_F(CommandPacket, SleepFormPerSlotKeepsOnlyFlagByte0AndAddress) {
  // Robot 5 is slot 1 of packet group 1; robots 4, 6 and 7 follow their own sleep flags.
  for (int32_t i = 4; i < 8; ++i) {
    // Index 4 gets 0x0D80 and index 7 gets 0x0D83, so the last address byte tells the slots apart.
    robotAddress[i] = 0x0D7C + i;
    redLed[i] = 10;
    greenLed[i] = 20;
    blueLed[i] = 30;
    leftSpeed[i] = 50;
    rightSpeed[i] = 50;
    smallLeds[i] = 0xAA;
    flagsTX[2 * i] = 0x08;
    flagsTX[2 * i + 1] = 0x01;
  }
  currNumRobots = 8;
  // Both flag bytes are the same for all four robots; only this request decides the form, so slots
  // 1 and 3 sleep while 0 and 2 stay normal.
  sleepEnabledFlag[5] = 1;
  sleepEnabledFlag[7] = 1;

  uint8_t tx[64] = {};
  buildCommandSlots(1, tx);

  EXPECT_EQ(Bytes(tx + 16, tx + 31), (Bytes{0, 0, 0, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0D, 0x81}));
  EXPECT_EQ(commandSlot(tx, 3), (Bytes{0, 0, 0, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0D, 0x83}));
  // A sleep bit stored without sleep requested keeps the normal form.
  EXPECT_EQ(commandSlot(tx, 0), (Bytes{10, 30, 20, 0x08, 0xB2, 0xB2, 0xAA, 0x01, 0, 0, 0, 0, 0, 0x0D, 0x80}));
  EXPECT_EQ(commandSlot(tx, 2)[7], 0x01);
}

TEST_F(CommandPacket, ARobotNamedAtSeveralIndexesHearsOnlyItsRegisteredCommand) {
  // Registered: 3001 at index 0 (going forward), 3000 twice (1 and 3); index 2 left the
  // registration still naming 3001, and index 4 (group 1) still names 3000.
  registerDirectly({3001, 3000, 3002, 3000});
  // Written directly after registering, to put a second mention of 3001 at an index whose own row
  // is blank. Copying row 2 instead of row 0 would send that robot a stop along with its forward
  // command.
  robotAddress[2] = 3001;
  robotAddress[4] = 3000;
  currNumRobots = 4;
  leftSpeed[0] = 50;
  rightSpeed[0] = 50;
  leftSpeed[1] = -20;
  rightSpeed[1] = -20;
  redLed[1] = 7;
  sleepEnabledFlag[1] = 0;
  leftSpeed[3] = 0;
  rightSpeed[3] = 0;

  uint8_t tx[64] = {};
  buildCommandSlots(0, tx);
  EXPECT_EQ(commandSlot(tx, 2), commandSlot(tx, 0)) << "index 2 names 3001: it carries row 0";
  EXPECT_EQ(commandSlot(tx, 3), commandSlot(tx, 1)) << "the duplicate of 3000 carries its first row";
  // Byte 5 is the left speed. The duplicate at index 3 holds speed 0, so the comparison above
  // would fail if it carried its own row.
  EXPECT_EQ(commandSlot(tx, 1)[5], speed(-20));

  // Group 1: index 4 names 3000, registered at index 1; index 5 names a robot no longer
  // registered, which gets its own cleared row: a stop.
  robotAddress[5] = 3009;
  uint8_t tx1[64] = {};
  buildCommandSlots(1, tx1);
  EXPECT_EQ(commandSlot(tx1, 0), commandSlot(tx, 1));
  // 3009 is 0x0BC1. The cleared row still yields 0x80 for both speeds, which is the encoding of
  // zero.
  EXPECT_EQ(commandSlot(tx1, 1), (Bytes{0, 0, 0, 0, 0x80, 0x80, 0, 0, 0, 0, 0, 0, 0, 0x0B, 0xC1}));
}

TEST_F(CommandPacket, OnlyTheLow16AddressBitsTravelAndUnusedBytesStayZero) {
  // 0x12345 travels as 0x23 0x45 and -1 as 0xFF 0xFF; higher bits are dropped.
  registerDirectly({0x12345, -1, 7, 0x7FFFFFFF});
  for (int32_t i = 0; i < 4; ++i) {
    redLed[i] = 0xFF;
    flagsTX[2 * i + 1] = 0xFF;
  }
  uint8_t tx[64];
  std::memset(tx, 0, sizeof tx);
  buildCommandSlots(0, tx);

  EXPECT_EQ(tx[14], 0x23);
  EXPECT_EQ(tx[15], 0x45);
  EXPECT_EQ(tx[29], 0xFF);
  EXPECT_EQ(tx[30], 0xFF);
  EXPECT_EQ(tx[0], 0) << "the header byte is not the builder's";
  for (int k = 0; k < 4; ++k) {
    // For slot k these are the five bytes between flag byte 1 and the address. Flag byte 1 is 0xFF
    // here, so a write running past its byte would show up. The slots end at byte 60, which leaves
    // 61 to 63 checked separately.
    for (int b = 9; b <= 13; ++b) {
      EXPECT_EQ(tx[15 * k + b], 0) << "packet byte " << 15 * k + b;
    }
  }
  EXPECT_EQ(tx[61] | tx[62] | tx[63], 0);
}

using ReplyPacket = TableTest;

TEST_F(ReplyPacket, ProximityKindFillsSevenSensorsAndTheFlags) {
  // Slot 1 of packet group 2 is robot 9.
  proxValue[8 * 9 + 4] = 555;
  // Values are signed 16-bit with the low byte first: 0x34 0x12 is 4660 and 0xFE 0xFF is -2. Only
  // seven are carried, so the fifth one goes to sensor 5 and the 555 stored for sensor 4 must
  // survive. Byte 15 holds the flags.
  const auto rx = replyWith(
      1, {0x03, 0x34, 0x12, 0xFE, 0xFF, 0x00, 0x80, 0x7F, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x05});
  decodeReplySlots(2, rx.data());

  const int32_t expected[8] = {4660, -2, -32768, 127, 555, 1, 2, 3};
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(proxValue[8 * 9 + k], expected[k]) << "sensor " << k;
  }
  EXPECT_EQ(flagsRX[9], 0x05);
}

TEST_F(ReplyPacket, EachKindStoresOnlyItsOwnFields) {
  const struct Case {
    const char *name;
    Bytes slot;
    void (*check)();
  } cases[] = {
      {"ground, sensor 4 and accelerometer X/Y",
       {0x04, 0x10, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x38, 0xFF, 0xC8, 0x00, 0x07},
       [] {
         EXPECT_EQ(proxValue[4], 16);
         // Packs the four expected readings 1, 2, 3 and 4 into one number, so a swapped pair
         // changes the result.
         EXPECT_EQ(groundValue[0] * 1000 + groundValue[1] * 100 + groundValue[2] * 10 + groundValue[3], 1234);
         EXPECT_EQ(accX[0], -200);
         EXPECT_EQ(accY[0], 200) << "accelerometer fields are plain signed 16-bit";
         EXPECT_EQ(tvRemote[0], 7);
         EXPECT_EQ(proxValue[0], 0);
       }},
      {"ambient proximity and selector",
       {0x05, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x06, 0x00, 0x07, 0x00, 0x08, 0x00, 0x0C},
       [] {
         // Sensor 4 has no place in this kind and stays 0; its ambient value comes with kind 6.
         const int32_t expected[8] = {1, 2, 3, 4, 0, 6, 7, 8};
         for (int k = 0; k < 8; ++k) {
           EXPECT_EQ(proxAmbientValue[k], expected[k]) << k;
         }
         EXPECT_EQ(selector[0], 12);
         EXPECT_EQ(flagsRX[0], 0);
       }},
      {"ambient ground, accelerometer Z and battery",
       {0x06, 0x05, 0x00, 0x0A, 0x00, 0x0B, 0x00, 0x0C, 0x00, 0x0D, 0x00, 0xC0, 0xFF, 0x9C, 0x03, 0xEE},
       [] {
         EXPECT_EQ(proxAmbientValue[4], 5);
         EXPECT_EQ(groundAmbientValue[0], 10);
         EXPECT_EQ(groundAmbientValue[3], 13);
         EXPECT_EQ(accZ[0], -64);
         EXPECT_EQ(batteryAdc[0], 924u);
         EXPECT_EQ(selector[0], 0) << "byte 15 of this kind is not read";
       }},
      {"motor steps and odometry",
       {0x07, 0x10, 0x27, 0x00, 0x00, 0xF0, 0xD8, 0xFF, 0xFF, 0xF1, 0xFF, 0x9C, 0xFF, 0x2C, 0x01, 0x99},
       [] {
         // Steps are 32-bit with the low byte first: 0x10 0x27 0x00 0x00 is 10000. Theta arrives
         // in tenths, so 0xFFF1, which is -15, is stored as -1.
         EXPECT_EQ(leftMotSteps[0], 10000);
         EXPECT_EQ(rightMotSteps[0], -10000);
         EXPECT_EQ(odomTheta[0], -1);
         EXPECT_EQ(odomXpos[0], -100);
         EXPECT_EQ(odomYpos[0], 300);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each check also expects fields of other kinds to be 0, so values from the previous case must
    // be gone.
    clearTable();
    const auto rx = replyWith(0, c.slot);
    decodeReplySlots(0, rx.data());
    c.check();
  }
}

TEST_F(ReplyPacket, AccelerometerDecodesAsSigned16Bit) {
  const struct {
    uint8_t low, high;
    int32_t value;
  } cases[] = {{0x38, 0xFF, -200}, {0x64, 0x00, 100}, {0xC8, 0x00, 200}, {0xC8, 0xFF, -56},
               {0x80, 0x01, 384},  {0x40, 0x00, 64},  {0xC0, 0xFF, -64}, {0x00, 0x80, -32768}};
  for (const auto &c : cases) {
    // Kind 6 carries accelerometer Z in bytes 11 and 12. 0xC8 0x00 must give 200: the sign comes
    // from the high byte alone, not from bit 7 of the low byte.
    const auto rx = replyWith(0, {0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, c.low, c.high, 0, 0, 0});
    decodeReplySlots(0, rx.data());
    EXPECT_EQ(accZ[0], c.value) << std::hex << int(c.low) << " " << int(c.high);
  }
}

// -359 tenths becomes -35, where rounding down would give -36, and -9 becomes 0.
TEST_F(ReplyPacket, ThetaIsTenthsTruncatedTowardZero) {
  const struct {
    int16_t wire;
    int32_t theta;
  } cases[] = {{-15, -1}, {359, 35}, {-359, -35}, {-9, 0}, {9, 0}, {3599, 359}};
  for (const auto &c : cases) {
    // The unsigned form makes the split into bytes well defined for negative values: -15 is
    // 0xFFF1, sent as 0xF1 and then 0xFF.
    const auto raw = static_cast<uint16_t>(c.wire);
    const auto rx =
        replyWith(0, {0x07, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(raw & 0xFF), uint8_t(raw >> 8), 0, 0, 0, 0, 0});
    decodeReplySlots(0, rx.data());
    EXPECT_EQ(odomTheta[0], c.theta) << c.wire;
  }
}

TEST_F(ReplyPacket, KindsWithoutFieldsStoreNothing) {
  for (int kind : {0, 1, 2, 8, 9, 255}) {
    // A non-zero filler makes a store from any position visible, as zeros would look like nothing
    // stored.
    Bytes slot(16, 0x5A);
    slot[0] = static_cast<uint8_t>(kind);
    const auto rx = replyWith(0, slot);
    decodeReplySlots(0, rx.data());
    EXPECT_EQ(proxValue[0] | proxValue[4] | accX[0] | leftMotSteps[0] | odomTheta[0], 0) << kind;
    EXPECT_EQ(flagsRX[0] | selector[0] | tvRemote[0], 0) << kind;
    EXPECT_EQ(batteryAdc[0], 0u) << kind;
  }
}

TEST_F(ReplyPacket, SlotsLandInTheirOwnRobotsOnly) {
  std::array<uint8_t, 64> rx{};
  for (int k = 0; k < 4; ++k) {
    rx[16 * k] = 0x07;
    rx[16 * k + 1] = static_cast<uint8_t>(k + 1);
  }
  decodeReplySlots(3, rx.data());
  for (int32_t i = 0; i < kMaxRobots; ++i) {
    // Group 3 covers robots 12 to 15, and slot k carries k + 1 steps, so robot 12 expects 1 and
    // robot 15 expects 4. All other rows must stay 0.
    const int32_t expected = (i >= 12 && i < 16) ? i - 11 : 0;
    EXPECT_EQ(leftMotSteps[i], expected) << i;
  }
}
