#include <morvik-link.h>

#include "table-fixture.h"

using namespace morvik;
using namespace morvik::testing;

namespace {

class CommandGetters : public TableTest {};

} // namespace

TEST_F(CommandGetters, AddressesInRegistrationOrderAndTheFullCount) {
  registerDirectly({3002, 3000, 77, 3000});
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
  int32_t out[kMaxRobots + 1] = {};
  out[kMaxRobots] = -5;
  EXPECT_EQ(getRobotAddresses(out, kMaxRobots + 1), kMaxRobots);
  EXPECT_EQ(out[0], 5000);
  EXPECT_EQ(out[kMaxRobots - 1], 5000 + kMaxRobots - 1);
  EXPECT_EQ(out[kMaxRobots], -5);
}

TEST_F(CommandGetters, ColoursAsStoredPerRobot) {
  registerDirectly({3000, 3001});
  setRed(3001, 30);
  setGreen(3001, 250); // stored as 100
  setBlue(3000, 7);
  EXPECT_EQ(getRed(3001), 30);
  EXPECT_EQ(getGreen(3001), 100);
  EXPECT_EQ(getBlue(3001), 0);
  EXPECT_EQ(getRed(3000), 0);
  EXPECT_EQ(getBlue(3000), 7);
  EXPECT_EQ(getRed(12), 255);
  EXPECT_EQ(getGreen(12), 255);
  EXPECT_EQ(getBlue(12), 255);
}

TEST_F(CommandGetters, ServedGroupLocksAreReleased) {
  registerDirectly({3000});
  currPacketId = 0;
  int32_t out[1];
  getRobotAddresses(out, 1);
  getRed(3000);
  getGreen(3000);
  getBlue(3000);
  EXPECT_TRUE(mutexTx.try_lock()) << "a getter left mutexTx locked";
  mutexTx.unlock();
}
