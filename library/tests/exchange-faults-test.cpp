// Replies that must not land in a robot's row: the part of a short read that did not arrive, the
// reply read after a failed send, and the reply to a packet built for the robot an index had
// before it was given a new address.
#include <libusb.h>

#include <array>
#include <cstring>
#include <thread>

#include "link-fixture.h"

using namespace morvik;
using namespace morvik::testing;
using namespace std::chrono_literals;

namespace {

constexpr int32_t kRobot = 0x0D80;

class ExchangeFaults : public ManualExchangeTest {
protected:
  void SetUp() override {
    ManualExchangeTest::SetUp();
    registerDirectly(
        {kRobot, kRobot + 1, kRobot + 2, kRobot + 3, kRobot + 4, kRobot + 5, kRobot + 6, kRobot + 7});
    // Every robot known to the simulator and every reply kind seen once in both groups.
    quietly([&] {
      exchange(0, 5);
      exchange(1, 5);
    });
  }

  // Runs `work` with the transport's and the exchange's reports captured; returns stdout + stderr.
  static std::string quietly(const std::function<void()> &work) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    work();
    const std::string out = ::testing::internal::GetCapturedStdout();
    return out + ::testing::internal::GetCapturedStderr();
  }
};

} // namespace

TEST_F(ExchangeFaults, AShortReadDecodesOnlyTheSlotsThatArrivedWhole) {
  for (int bytes : {0, 15, 16, 17, 24, 31, 32, 40, 48, 50, 63}) {
    SCOPED_TRACE(bytes);
    std::array<std::vector<int32_t>, 4> before;
    for (int32_t i = 0; i < 4; ++i) {
      before[i] = sensorRow(i);
      lastMessageSentFlag[i] = 1; // a slot that counts as answered moves on to 3 in this exchange
      numOfErrors[i] = 0;
    }
    // What an earlier exchange left behind in the parts of the buffer this read does not reach.
    std::memset(RX_buffer, 0x5A, sizeof RX_buffer);
    sim::shortTransfers(sim::Direction::In, 1, bytes);
    const std::string report = quietly([&] { exchange(0); });
    EXPECT_NE(report.find("receive error!"), std::string::npos);

    for (int32_t k = 0; k < 4; ++k) {
      SCOPED_TRACE(k);
      if (16 * (k + 1) <= bytes) {
        EXPECT_EQ(lastMessageSentFlag[k], 3) << "a whole slot with data counts as answered";
        EXPECT_EQ(numOfErrors[k], 0.0);
      } else {
        EXPECT_EQ(sensorRow(k), before[k]) << "a slot that did not arrive whole is not decoded";
        EXPECT_EQ(lastMessageSentFlag[k], 2);
        EXPECT_EQ(numOfErrors[k], 1.0);
      }
    }
  }
}

TEST_F(ExchangeFaults, TheReplyReadAfterAFailedSendIsNotTakenForThisPacket) {
  // Group 0's reply is left unread in the base station: its read fails.
  quietly([&] {
    sim::failTransfers(sim::Direction::In, 1, LIBUSB_ERROR_TIMEOUT);
    exchange(0);
  });
  std::array<std::vector<int32_t>, 4> before;
  for (int32_t i = 4; i < 8; ++i) {
    before[i - 4] = sensorRow(i);
    lastMessageSentFlag[i] = 1;
  }
  calibrateSensors(kRobot + 4);
  startOdometryCalibration(kRobot + 4);

  // Group 1's send fails; the read that follows hands back group 0's old reply.
  sim::failTransfers(sim::Direction::Out, 1, LIBUSB_ERROR_IO);
  const std::string report = quietly([&] { exchange(1); });
  EXPECT_NE(report.find("send error!"), std::string::npos);
  EXPECT_EQ(sim::callCounts().bulkIn, 12) << "the read still runs and takes up the old reply";

  for (int32_t i = 4; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sensorRow(i), before[i - 4]) << "robot " << i - 4 << "'s reply decoded into robot " << i;
    EXPECT_EQ(lastMessageSentFlag[i], 1) << "no delivery moves on for a packet that did not go out";
  }
  EXPECT_EQ(calibrationSent[4], 0) << "the request did not go out";
  EXPECT_EQ(calibrateOdomSent[4], 0);
  EXPECT_NE(getFlagTX(kRobot + 4, 0) & 0x10, 0);
  EXPECT_NE(getFlagTX(kRobot + 4, 1) & 0x01, 0);

  // The next three packets that do go out carry the request, and only those.
  sim::clearCommandLog();
  exchange(1, 4);
  const auto log = sim::commandLog();
  ASSERT_EQ(log.size(), 4u);
  for (size_t n = 0; n < log.size(); ++n) {
    EXPECT_EQ((slotByte(log[n], 0, 3) & 0x10) != 0, n < 3) << "packet " << n;
    EXPECT_EQ((slotByte(log[n], 0, 7) & 0x01) != 0, n < 3) << "packet " << n;
  }
}

TEST_F(ExchangeFaults, ACommandThatNeverWentOutIsNotReportedDelivered) {
  // A reply left unread from before the reset...
  quietly([&] {
    sim::failTransfers(sim::Direction::In, 1, LIBUSB_ERROR_TIMEOUT);
    exchange(0);
  });
  resetMessageIsSentFlag(kRobot);
  setLeftSpeed(kRobot, 40);
  // ...then two exchanges whose sends fail: the second one reads that old reply.
  quietly([&] {
    sim::failTransfers(sim::Direction::Out, 2, LIBUSB_ERROR_IO);
    sim::failTransfers(sim::Direction::In, 1, LIBUSB_ERROR_TIMEOUT);
    exchange(0, 2);
  });
  EXPECT_EQ(messageIsSent(kRobot), 0) << "the speed 40 never reached the robot";
  EXPECT_NE(sim::robot(kRobot)->leftSpeed, 40);

  exchange(0, 2);
  EXPECT_EQ(messageIsSent(kRobot), 1) << "two exchanges that went out deliver it";
  EXPECT_EQ(sim::robot(kRobot)->leftSpeed, 40);
}

TEST_F(ExchangeFaults, AReplyToAPacketBuiltForTheIndexsPreviousRobotIsDropped) {
  const int32_t newcomer = kRobot + 50;
  sim::setRobotAbsent(newcomer, true);
  sim::setLatency(400ms); // 200 ms on the way out, 200 ms back
  const uint64_t sent = sim::commandCount();
  std::thread exchanging([&] { exchange(0); });
  // The packet for robot kRobot is on its way; index 0 now goes to another robot.
  ASSERT_TRUE(eventually([&] { return sim::commandCount() > sent; }));
  const int32_t list[4] = {newcomer, kRobot + 1, kRobot + 2, kRobot + 3};
  setRobotAddresses(list, 4);
  exchanging.join();

  EXPECT_EQ(sensorRow(0), std::vector<int32_t>(sensorRow(0).size(), 0))
      << "the previous robot's reply landed in the newcomer's row";
  EXPECT_EQ(lastMessageSentFlag[0], 0);
  EXPECT_EQ(numOfErrors[0], 0.0);
}
