/*
 * Checks what the command getters hand back from the shared command table. Rows are filled through
 * the setters or by writing the arrays directly, then read by robot address, so a result depends
 * on which addresses are registered at that moment. An unregistered address must give a value that
 * no stored command can have, and no getter may keep a lock after it returns.
 */
#include <morvik-link.h>

#include <climits>

#include "table-fixture.h"

using namespace morvik;
using namespace morvik::testing;

namespace {

class CommandGetters : public TableTest {};

} // namespace

TEST_F(CommandGetters, AddressesInRegistrationOrderAndTheFullCount) {
  // The repeated 3000 is kept as its own entry, so the count is 4 and not 3.
  registerDirectly({3002, 3000, 77, 3000});
  // The -5 fill marks elements the call did not write; the last two must still hold it.
  int32_t out[6] = {-5, -5, -5, -5, -5, -5};
  EXPECT_EQ(getRobotAddresses(out, 6), 4);
  const int32_t expected[6] = {3002, 3000, 77, 3000, -5, -5};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(out[k], expected[k]) << k;
  }

  // A short array gets what fits and still learns the count; past it nothing is written.
  int32_t shortOut[3] = {-5, -5, -5};
  EXPECT_EQ(getRobotAddresses(shortOut, 2), 4);
  EXPECT_EQ(shortOut[0], 3002);
  EXPECT_EQ(shortOut[1], 3000);
  EXPECT_EQ(shortOut[2], -5);

  // With a null array nothing can be written, whatever length is given, yet the count still comes
  // back.
  EXPECT_EQ(getRobotAddresses(nullptr, 0), 4);
  EXPECT_EQ(getRobotAddresses(nullptr, 4), 4);
  EXPECT_EQ(getRobotAddresses(nullptr, -3), 4);
}

TEST_F(CommandGetters, NothingRegisteredGivesZero) {
  int32_t out[1] = {-5};
  EXPECT_EQ(getRobotAddresses(out, 1), 0);
  EXPECT_EQ(out[0], -5);
}

TEST_F(CommandGetters, FullTable) {
  for (int32_t i = 0; i < kMaxRobots; ++i) {
    robotAddress[i] = 5000 + i;
  }
  currNumRobots = kMaxRobots;
  // One element longer than the table, so a copy that runs past the last robot would overwrite the
  // -5.
  int32_t out[kMaxRobots + 1] = {};
  out[kMaxRobots] = -5;
  EXPECT_EQ(getRobotAddresses(out, kMaxRobots + 1), kMaxRobots);
  EXPECT_EQ(out[0], 5000);
  EXPECT_EQ(out[kMaxRobots - 1], 5000 + kMaxRobots - 1);
  EXPECT_EQ(out[kMaxRobots], -5);
}

TEST_F(CommandGetters, ColoursAsStoredPerRobot) {
  registerDirectly({3000, 3001});
  // Each write goes to a different robot or channel, so a value landing in the wrong row or colour
  // shows up below.
  setRed(3001, 30);
  setGreen(3001, 250); // stored as 100
  setBlue(3000, 7);
  EXPECT_EQ(getRed(3001), 30);
  EXPECT_EQ(getGreen(3001), 100);
  EXPECT_EQ(getBlue(3001), 0);
  EXPECT_EQ(getRed(3000), 0);
  EXPECT_EQ(getBlue(3000), 7);
  // Address 12 is not registered. Its 255 lies above the 100 that a too large colour is stored as.
  EXPECT_EQ(getRed(12), 255);
  EXPECT_EQ(getGreen(12), 255);
  EXPECT_EQ(getBlue(12), 255);
}

TEST_F(CommandGetters, ServedGroupLocksAreReleased) {
  registerDirectly({3000});
  // Robot 3000 has index 0 and so belongs to group 0, which this makes the served group.
  currPacketId = 0;
  int32_t out[1];
  getRobotAddresses(out, 1);
  getRed(3000);
  getGreen(3000);
  getBlue(3000);
  getLeftSpeed(3000);
  getRightSpeed(3000);
  getSmallLeds(3000);
  commandTimedOut(3000);
  EXPECT_TRUE(mutexTx.try_lock()) << "a getter left mutexTx locked";
  mutexTx.unlock();
}

namespace {
// Constants at namespace scope can be used by the lambdas below without a capture, which lets
// those convert to plain function pointers.
const uint8_t kNoFlags[2] = {0, 0};
const int8_t kLefts[2] = {-128, 9};
const int8_t kRights[2] = {127, -9};
} // namespace

TEST_F(CommandGetters, SpeedsAndSmallLedsAsStoredByEverySetterThatWritesThem) {
  registerDirectly({3000, 3001});
  // The steps build on each other, so their order matters: LED bit 3 gives 0x08, all on gives
  // 0xFF, and clearing bit 0 leaves 0xFE.
  const struct {
    const char *step;
    void (*run)();
    int32_t left, right, leds; // robot 3000 afterwards
  } steps[] = {
      {"setLeftSpeed", [] { setLeftSpeed(3000, -40); }, -40, 0, 0},
      {"setRightSpeed", [] { setRightSpeed(3000, 55); }, -40, 55, 0},
      {"setSmallLed on", [] { setSmallLed(3000, 3, 1); }, -40, 55, 0x08},
      {"turnOnSmallLeds", [] { turnOnSmallLeds(3000); }, -40, 55, 0xFF},
      {"setSmallLed off", [] { setSmallLed(3000, 0, 0); }, -40, 55, 0xFE},
      // -128 is stored as given; only the wire form has no 128.
      {"ForAll", [] { setLeftSpeedForAll(kLefts), setRightSpeedForAll(kRights); }, -128, 127, 0xFE},
      {"setCompletePacket", [] { setCompletePacket(3000, 1, 2, 3, kNoFlags, 5, -6, 0x5A); }, 5, -6, 0x5A},
      {"turnOffSmallLeds", [] { turnOffSmallLeds(3000); }, 5, -6, 0},
  };
  for (const auto &s : steps) {
    s.run();
    EXPECT_EQ(getLeftSpeed(3000), s.left) << s.step;
    EXPECT_EQ(getRightSpeed(3000), s.right) << s.step;
    EXPECT_EQ(getSmallLeds(3000), s.leds) << s.step;
  }
  EXPECT_EQ(getLeftSpeed(3001), 9) << "the other robot's row is its own";
  EXPECT_EQ(getRightSpeed(3001), -9);
  EXPECT_EQ(getSmallLeds(3001), 0);
}

TEST_F(CommandGetters, SpeedsAndSmallLedsOfAnUnregisteredAddress) {
  // A speed fits in int8_t and the LEDs in one byte, so INT32_MIN and -1 cannot be confused with
  // stored values.
  EXPECT_EQ(getLeftSpeed(3000), INT32_MIN) << "nothing registered";
  registerDirectly({3000});
  setLeftSpeed(3000, 20);
  EXPECT_EQ(getLeftSpeed(3001), INT32_MIN);
  EXPECT_EQ(getRightSpeed(3001), INT32_MIN);
  EXPECT_EQ(getSmallLeds(3001), -1);
  currNumRobots = 0; // the row keeps its values but its address is no longer registered
  EXPECT_EQ(getLeftSpeed(3000), INT32_MIN);
  EXPECT_EQ(getSmallLeds(3000), -1);
}

TEST_F(CommandGetters, ARegistrationClearsTheCommandsTheyRead) {
  registerDirectly({3000, 3001});
  setLeftSpeed(3000, 30);
  setRightSpeed(3000, 31);
  turnOnSmallLeds(3000);
  const int32_t again[2] = {3000, 3001}; // communication is stopped: no registration wait
  // The list is the same as before, yet the stored 30, 31 and LEDs must not survive it.
  setRobotAddresses(again, 2);
  EXPECT_EQ(getLeftSpeed(3000), 0);
  EXPECT_EQ(getRightSpeed(3000), 0);
  EXPECT_EQ(getSmallLeds(3000), 0);
}
