/*
 * Runs single exchanges by hand against the simulated base station and checks both ends of them.
 * Commands are set in the shared table, exchange() sends a group's packet and reads the reply, and
 * the results are read from the table's arrays, the simulator's command log and its robots. The
 * delivery flags, calibration counters and error counts carry over from one exchange to the next,
 * so the number of exchanges run before a check is part of what is tested.
 */
#include <libusb.h>

#include "link-fixture.h"
#include "output-capture.h"

using namespace morvik;
using namespace morvik::testing;

namespace {

constexpr int32_t kRobot = 0x0D80;

class Exchange : public ManualExchangeTest {
protected:
  void SetUp() override {
    ManualExchangeTest::SetUp();
    // Four robots fill group 0, so a robot's offset from kRobot is both its index and its slot in
    // the packet.
    registerDirectly({kRobot, kRobot + 1, kRobot + 2, kRobot + 3});
  }
  // Needs at least one logged packet, since back() on an empty log is undefined.
  static sim::CommandRecord lastCommand() { return sim::commandLog().back(); }
};

} // namespace

TEST_F(Exchange, CommandPacketGoesOutWholeWithHeaderAndSlots) {
  setLeftSpeed(kRobot, -30);
  setRightSpeed(kRobot, 30);
  setRed(kRobot, 100);
  exchange(0);

  const auto record = lastCommand();
  EXPECT_EQ(record.length, 64);
  EXPECT_EQ(record.bytes[0], 0x27);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(slotAddress(record, k), kRobot + k);
  }
  EXPECT_EQ(slotByte(record, 0, 0), 100);
  // Byte 4 is the right wheel and byte 5 the left, as magnitude with bit 7 set for forward: 30
  // becomes 0x80 + 0x1E = 0x9E, and -30 becomes 0x1E.
  EXPECT_EQ(slotByte(record, 0, 4), 0x9E);
  EXPECT_EQ(slotByte(record, 0, 5), 0x1E);
  EXPECT_EQ(record.bytes[61] | record.bytes[62] | record.bytes[63], 0);
}

TEST_F(Exchange, DeliveryNeedsASecondExchangeAfterTheReset) {
  exchange(0, 3);
  EXPECT_EQ(messageIsSent(kRobot), 1) << "a robot never reset is delivered from its second exchange on";

  resetMessageIsSentFlag(kRobot);
  EXPECT_EQ(messageIsSent(kRobot), 0);
  // The first exchange after a reset brings the flag to 1. The next moves it to 2 when its packet
  // goes out and to 3 once a reply with data arrives, which counts as delivered.
  exchange(0);
  EXPECT_EQ(lastMessageSentFlag[0], 1) << "the first packet may have been built before the reset";
  EXPECT_EQ(messageIsSent(kRobot), 0);
  exchange(0);
  EXPECT_EQ(messageIsSent(kRobot), 1);

  // A robot that does not answer stays at 2 until a reply with data arrives.
  sim::setRobotAbsent(kRobot + 1, true);
  resetMessageIsSentFlag(kRobot + 1);
  // Without replies the flag goes 1, 2, 2, so the single answered exchange further down is enough
  // to finish the delivery.
  exchange(0, 3);
  EXPECT_EQ(lastMessageSentFlag[1], 2);
  sim::setRobotAbsent(kRobot + 1, false);
  exchange(0);
  EXPECT_EQ(messageIsSent(kRobot + 1), 1);
}

TEST_F(Exchange, CalibrationRequestsGoOutInExactlyThreePackets) {
  calibrateSensors(kRobot + 2);
  startOdometryCalibration(kRobot + 2);
  // Emptying the log makes entry n the n-th packet after the requests.
  sim::clearCommandLog();
  exchange(0, 5);

  const auto log = sim::commandLog();
  ASSERT_EQ(log.size(), 5u);
  for (size_t n = 0; n < log.size(); ++n) {
    const bool carried = n < 3;
    EXPECT_EQ((slotByte(log[n], 2, 3) & 0x10) != 0, carried) << "packet " << n;
    EXPECT_EQ((slotByte(log[n], 2, 7) & 0x01) != 0, carried) << "packet " << n;
    EXPECT_EQ(slotByte(log[n], 1, 3) & 0x10, 0) << "only the requesting robot";
  }
  // The counters count packets sent, not requests carried, so they reach 5 although only the first
  // three packets had the bits set.
  EXPECT_EQ(calibrationSent[2], 5);
  EXPECT_EQ(calibrateOdomSent[2], 5);
  EXPECT_EQ(getFlagTX(kRobot + 2, 0) & 0x10, 0);
  ASSERT_TRUE(sim::robot(kRobot + 2).has_value());
  EXPECT_GE(sim::robot(kRobot + 2)->sensorCalibrations, 1);

  // The counters wrap and count on.
  calibrationSent[2] = 255;
  exchange(0);
  EXPECT_EQ(calibrationSent[2], 0);
}

TEST_F(Exchange, OdometryCalibrationOfASleepingRobotIsNeverTransmitted) {
  enableSleep(kRobot);
  startOdometryCalibration(kRobot);
  sim::clearCommandLog();
  // Three packets use up the request and the fourth shows that nothing follows.
  exchange(0, 4);
  for (const auto &record : sim::commandLog()) {
    EXPECT_EQ(slotByte(record, 0, 7), 0) << "flag byte 1 is not part of the sleep form";
    EXPECT_EQ(slotByte(record, 0, 3), 0x08);
  }
  EXPECT_EQ(getFlagTX(kRobot, 1), 0) << "the request is withdrawn after three sends anyway";
}

TEST_F(Exchange, FailedSendIsReportedAndTheExchangeGoesOn) {
  calibrateSensors(kRobot);
  sim::failTransfers(sim::Direction::Out, 1, LIBUSB_ERROR_IO);
  OutputCapture capturedOut(stdout);
  OutputCapture capturedErr(stderr);
  exchange(0);
  const std::string out = capturedOut.stop();
  const std::string err = capturedErr.stop();

  EXPECT_EQ(out, "send error!\n");
  // The number is libusb's own code: LIBUSB_ERROR_IO is -1.
  EXPECT_EQ(err, "bulk write error -1\n");
  EXPECT_EQ(calibrationSent[0], 0) << "a packet that did not go out carried no request";
  EXPECT_NE(getFlagTX(kRobot, 0) & 0x10, 0) << "the request is still to go out three times";
  // This is the first exchange of the test, so one bulk read means the failed send did not skip
  // it.
  EXPECT_EQ(sim::callCounts().bulkIn, 1) << "the receive still runs";
}

TEST_F(Exchange, FailedReceiveCountsOneErrorPerRobotAndStoresNothing) {
  exchange(0, 2); // every robot delivered and known to the simulator
  sim::placeRobot(kRobot, 500, 500, 0);
  resetMessageIsSentFlag(kRobot);
  // Leaves the delivery flag at 1, so the failed exchange below can take it to 2 but not to 3.
  exchange(0);
  const int32_t stepsBefore = getLeftMotSteps(kRobot);
  int32_t proxBefore[8];
  getAllProximity(kRobot, proxBefore);

  sim::failTransfers(sim::Direction::In, 1, LIBUSB_ERROR_TIMEOUT, std::chrono::microseconds(1000));
  OutputCapture capturedOut(stdout);
  OutputCapture capturedErr(stderr);
  exchange(0);
  EXPECT_EQ(capturedOut.stop(), "receive error!\n");
  EXPECT_EQ(capturedErr.stop(), "bulk read error -7\n");

  for (int32_t i = 0; i < 4; ++i) {
    // The earlier exchanges were all answered, so the single error comes from the failed read.
    EXPECT_EQ(numOfErrors[i], 1.0) << i;
  }
  EXPECT_EQ(lastMessageSentFlag[0], 2) << "no reply, no delivery";
  EXPECT_EQ(getLeftMotSteps(kRobot), stepsBefore);
  int32_t proxAfter[8];
  getAllProximity(kRobot, proxAfter);
  EXPECT_TRUE(std::equal(proxBefore, proxBefore + 8, proxAfter));
}

TEST_F(Exchange, ASilentSlotLeavesTheOtherThreeAlone) {
  sim::setRobotAbsent(kRobot + 1, true);
  // Battery readings need not come with each reply, so a full rotation is needed before a zero
  // reading means that nothing was decoded.
  exchange(0, 10); // two full rotations of the five reply kinds
  EXPECT_EQ(numOfErrors[1], 10.0);
  EXPECT_EQ(numOfErrors[0] + numOfErrors[2] + numOfErrors[3], 0.0);
  EXPECT_EQ(getBatteryAdc(kRobot + 1), 0);
  EXPECT_GT(getBatteryAdc(kRobot), 0) << "the neighbours' replies are decoded";
  EXPECT_GT(getBatteryAdc(kRobot + 3), 0);
}

TEST_F(Exchange, EmptySlotsOfAPartlyFilledGroupCountNoErrors) {
  clearTableKeepingHeader();
  registerDirectly({kRobot}); // slots 1..3 carry index 1..3 rows with address 0
  // The empty slots carry address 0. Making that absent too leaves all four slots silent, so only
  // registration decides which of them count an error.
  sim::setRobotAbsent(0, true);
  sim::setRobotAbsent(kRobot, true);
  exchange(0, 4);
  EXPECT_EQ(numOfErrors[0], 4.0);
  EXPECT_EQ(numOfErrors[1] + numOfErrors[2] + numOfErrors[3], 0.0);
}

TEST_F(Exchange, AnExchangeTouchesOnlyItsGroupsRows) {
  clearTableKeepingHeader();
  // Twelve robots make three groups. Serving the middle one, indexes 4 to 7, lets a write that
  // strays either way land in a row checked below.
  for (int32_t i = 0; i < 12; ++i) {
    robotAddress[i] = 100 + i;
  }
  currNumRobots = 12;
  // Indexes 3 and 8 border the served group; their 9 must stay while index 4 counts up to 6.
  calibrationSent[3] = 9;
  calibrationSent[8] = 9;
  exchange(1, 6);
  for (int32_t i = 0; i < 12; ++i) {
    const bool served = i >= 4 && i < 8;
    // A single reading may happen to be zero, so a row counts as touched when one of three differs
    // from it. Proximity has eight values per robot, so robot 4 starts at 32.
    EXPECT_EQ(leftMotSteps[i] != 0 || proxAmbientValue[8 * i] != 0 || batteryAdc[i] != 0, served) << i;
    EXPECT_EQ(lastMessageSentFlag[i] != 0, served) << i;
  }
  EXPECT_EQ(calibrationSent[3], 9);
  EXPECT_EQ(calibrationSent[8], 9);
  EXPECT_EQ(calibrationSent[4], 6);
}
