// Opening and closing the base station through the real transport, with the simulator's faults:
// the messages on standard error, the results, and which libusb calls are made.
#include <gtest/gtest.h>
#include <libusb.h>

#include <cstdint>
#include <string>

#include "morvik-sim/control.h"
#include "output-capture.h"
#include "usb-comm/usb-comm.h"

namespace {

namespace sim = morvik::sim;

// Each test starts with a reset simulator and no latency, so the call counts it reads are its own.
class TransportOpenClose : public ::testing::Test {
protected:
  void SetUp() override {
    sim::reset();
    sim::setLatency(std::chrono::microseconds{0});
  }
  // Closes also after tests that have closed already or never got a device open, and does so
  // before the reset wipes the simulator's state.
  void TearDown() override {
    morvik::closeCommunication();
    sim::reset();
  }

  // Both transfers with no device open: no libusb call, nothing printed, LIBUSB_ERROR_NO_DEVICE.
  static void expectTransfersRefusedQuietly() {
    // The transfer counts are compared before and after, but the command count with zero, so a
    // test may use this helper only while it has sent nothing.
    const sim::CallCounts before = sim::callCounts();
    std::uint8_t buffer[64] = {0x27};
    {
      OutputCapture err(stderr);
      EXPECT_EQ(morvik::usb_send(buffer, 61), LIBUSB_ERROR_NO_DEVICE);
      EXPECT_EQ(morvik::usb_receive(buffer, 64), LIBUSB_ERROR_NO_DEVICE);
      EXPECT_EQ(err.stop(), "");
    }
    const sim::CallCounts after = sim::callCounts();
    EXPECT_EQ(after.bulkOut, before.bulkOut);
    EXPECT_EQ(after.bulkIn, before.bulkIn);
    EXPECT_EQ(sim::commandCount(), 0u);
  }
};

TEST_F(TransportOpenClose, OpensClaimsAndClosesSilently) {
  {
    OutputCapture err(stderr);
    EXPECT_EQ(morvik::openCommunication(), 0);
    morvik::closeCommunication();
    EXPECT_EQ(err.stop(), "");
  }
  // Read after the close, so each acquiring call must be matched by one that gives back: init by
  // exit, open by close, claim by release.
  const sim::CallCounts c = sim::callCounts();
  EXPECT_EQ(c.init, 1);
  EXPECT_EQ(c.open, 1);
  EXPECT_EQ(c.claim, 1);
  EXPECT_EQ(c.release, 1);
  EXPECT_EQ(c.close, 1);
  EXPECT_EQ(c.exit, 1);
}

TEST_F(TransportOpenClose, InitFailureReturnsItsCodeAndLaterMakesNoLibusbCall) {
  sim::setInitError(LIBUSB_ERROR_NO_MEM);
  {
    OutputCapture err(stderr);
    EXPECT_EQ(morvik::openCommunication(), LIBUSB_ERROR_NO_MEM);
    // LIBUSB_ERROR_NO_MEM is -11, the number in the message.
    EXPECT_EQ(err.stop(), "libusb_init error -11\n");
  }
  expectTransfersRefusedQuietly();

  {
    OutputCapture err(stderr);
    morvik::closeCommunication();
    EXPECT_EQ(err.stop(), "");
  }
  const sim::CallCounts c = sim::callCounts();
  EXPECT_EQ(c.init, 1);
  // Without a successful init there is nothing to tear down, so not even libusb_exit may follow.
  // Counts cannot be negative, so a sum of 0 means each of them is 0.
  EXPECT_EQ(c.open + c.claim + c.release + c.close + c.exit + c.bulkOut + c.bulkIn, 0);
}

TEST_F(TransportOpenClose, NoDeviceIsReportedOnceAndOnlyLibusbIsTornDown) {
  sim::setDevicePresent(false);
  {
    OutputCapture err(stderr);
    EXPECT_EQ(morvik::openCommunication(), -1);
    EXPECT_EQ(err.stop(), "Could not find/open device\n");
  }
  EXPECT_EQ(sim::callCounts().claim, 0);
  expectTransfersRefusedQuietly();

  {
    OutputCapture err(stderr);
    morvik::closeCommunication();
    EXPECT_EQ(err.stop(), "");
  }
  // Init succeeded, so the close must still call libusb_exit; with no handle there is nothing to
  // release or close.
  const sim::CallCounts c = sim::callCounts();
  EXPECT_EQ(c.open, 1);
  EXPECT_EQ(c.release, 0);
  EXPECT_EQ(c.close, 0);
  EXPECT_EQ(c.exit, 1);
}

// A failed claim prints its code, -6 for LIBUSB_ERROR_BUSY, but the open still returns 0 and a
// packet still goes out. The close then releases the interface all the same.
TEST_F(TransportOpenClose, ClaimFailureIsOnlyReportedAndTheDeviceStaysOpen) {
  sim::setClaimError(LIBUSB_ERROR_BUSY);
  {
    OutputCapture err(stderr);
    EXPECT_EQ(morvik::openCommunication(), 0);
    EXPECT_EQ(err.stop(), "usb_claim_interface error -6\n");
  }

  std::uint8_t buffer[64] = {0x27};
  EXPECT_EQ(morvik::usb_send(buffer, 61), 0);
  EXPECT_EQ(sim::commandCount(), 1u);

  // Closed here and not left to TearDown, because the counts below include the close.
  morvik::closeCommunication();
  const sim::CallCounts c = sim::callCounts();
  EXPECT_EQ(c.release, 1);
  EXPECT_EQ(c.close, 1);
  EXPECT_EQ(c.exit, 1);
}

TEST_F(TransportOpenClose, ReopensAfterClose) {
  ASSERT_EQ(morvik::openCommunication(), 0);
  morvik::closeCommunication();
  ASSERT_EQ(morvik::openCommunication(), 0);
  std::uint8_t buffer[64] = {0x27};
  EXPECT_EQ(morvik::usb_send(buffer, 61), 0);
  EXPECT_EQ(morvik::usb_receive(buffer, 64), 0);
  // The close ends the libusb session, so the second open has to initialise it again.
  EXPECT_EQ(sim::callCounts().init, 2);
}

} // namespace
