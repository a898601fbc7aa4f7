/*
 * Starts, stops, pauses and registrations run here with the real communication thread against the
 * simulated base station. Results are judged from the library's table, the simulator's call counts
 * and recorded packets, and the captured output. Because the thread works alongside the test, a
 * test polls for an effect or pauses the exchanges before it touches state the thread uses.
 * Lifecycle and Delivery share one fixture, which stops communication and resets the simulator
 * around each test.
 */
#include <thread>

#include "link-fixture.h"
#include "morvik-lib/packet-codec.h"
#include "output-capture.h"

using namespace morvik;
using namespace morvik::testing;
using namespace std::chrono_literals;

namespace {
using Lifecycle = LinkTest;
using Delivery = LinkTest;
} // namespace

TEST_F(Lifecycle, StartRegistersAndASecondStartChangesNothing) {
  const int32_t first[2] = {10, 11};
  startCommunication(first, 2);
  EXPECT_EQ(usbCommOpenedFlag, 1);
  EXPECT_EQ(TX_buffer[0], kPacketHeader);
  EXPECT_TRUE(deliveredOrAnswers(10)) << "registered and served";
  EXPECT_TRUE(deliveredOrAnswers(11));

  const int32_t second[1] = {20};
  // A start while communication runs ignores its list completely: 10 keeps index 0, 20 stays
  // unknown and the count stays 2.
  startCommunication(second, 1);
  EXPECT_EQ(getIdFromAddress(10), 0);
  EXPECT_EQ(getIdFromAddress(20), -1);
  EXPECT_EQ(currNumRobots, 2u);
}

TEST_F(Lifecycle, StopBeforeStartAndStopWhilePausedReturn) {
  stopCommunication();
  EXPECT_EQ(usbCommOpenedFlag, 0);

  const int32_t robot = 10;
  startCommunication(&robot, 1);
  stopTransferData();
  // The thread is paused at this point, so the stop has to end it without waiting for a resume.
  stopCommunication();
  EXPECT_EQ(usbCommOpenedFlag, 0);
  EXPECT_EQ(sim::callCounts().close, 1);
  EXPECT_EQ(sim::callCounts().exit, 1);
  resumeTransferData();

  // The table outlives the communication; the locks still work.
  setRed(robot, 42);
  EXPECT_EQ(redLed[0], 42);
  EXPECT_EQ(getFlagRX(robot), static_cast<int32_t>(flagsRX[0]));
}

// Nine robots fill three groups of four slots: indexes 0 to 3, 4 to 7, and 8 alone in group 2.
TEST_F(Lifecycle, RestartGoesOnFromTheCurrentGroup) {
  int32_t list[9];
  for (int32_t i = 0; i < 9; ++i) {
    list[i] = 100 + i;
  }
  startCommunication(list, 9);
  stopTransferData();
  // The pause must be confirmed before currPacketId is written, because an exchange still under
  // way could use or change it.
  ASSERT_TRUE(communicationPaused());
  currPacketId = 2;
  stopCommunication();
  resumeTransferData();
  EXPECT_EQ(currPacketId, 2);

  // Emptied so that the front of the log is the first packet sent after the restart.
  sim::clearCommandLog();
  startCommunication(list, 9);
  const auto log = sim::commandLog();
  ASSERT_FALSE(log.empty());
  // Slot 0 of group 2 is index 2 * 4 + 0 = 8, hence address 108. Beginning again at group 0 would
  // give 100.
  EXPECT_EQ(slotAddress(log.front(), 0), 108) << "the first exchange after the restart";
}

TEST_F(Lifecycle, StartWithoutADeviceKeepsTheTableWorking) {
  sim::setDevicePresent(false);
  const int32_t robot = 10;
  OutputCapture capturedErr(stderr);
  OutputCapture capturedOut(stdout);
  const auto started = std::chrono::steady_clock::now();
  startCommunication(&robot, 1);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(eventually([&] { return capturedOut.text().find("send error!\nreceive error!\n") != std::string::npos; }))
      << "an exchange after the start";
  stopCommunication();
  const std::string out = capturedOut.stop();
  EXPECT_EQ(capturedErr.stop(), "Could not find/open device\n");

  EXPECT_GE(took, 200ms) << "both registration waits ran out";
  EXPECT_NE(out.find("send error!\nreceive error!\n"), std::string::npos);
  const auto calls = sim::callCounts();
  // With no device, exchanges fail before any transfer is attempted, and there is nothing to close
  // at the stop.
  EXPECT_EQ(calls.bulkOut + calls.bulkIn + calls.claim + calls.release + calls.close, 0);
  setLeftSpeed(robot, 5);
  EXPECT_EQ(leftSpeed[0], 5);
}

TEST_F(Lifecycle, UnplugMidRunIsReportedOnEveryExchangeUntilStop) {
  const int32_t robot = 10;
  startCommunication(&robot, 1);
  ASSERT_TRUE(exchangesPass(6)); // every reply kind has arrived once
  // Both captures start before the unplug, so the first failing exchange is caught too.
  OutputCapture capturedOut(stdout);
  OutputCapture capturedErr(stderr);
  sim::unplug();
  EXPECT_TRUE(eventually([&] {
    return capturedOut.text().find("send error!\nreceive error!\nsend error!\nreceive error!\n") != std::string::npos &&
           capturedErr.text().find("bulk write error -4\nbulk read error -4\n") != std::string::npos;
  })) << "two exchanges after the unplug";
  // Written after the unplug to show that setters still reach the table without a device.
  setGreen(robot, 7);
  const int32_t adc = getBatteryAdc(robot);
  stopCommunication();
  const std::string out = capturedOut.stop();
  const std::string err = capturedErr.stop();

  EXPECT_EQ(greenLed[0], 7);
  EXPECT_GT(adc, 0) << "the last values stay readable";
  EXPECT_NE(out.find("send error!\nreceive error!\nsend error!\nreceive error!\n"), std::string::npos);
  EXPECT_NE(err.find("bulk write error -4\nbulk read error -4\n"), std::string::npos);
}

TEST_F(Lifecycle, RegistrationCountsOutsideTheTableAreRefused) {
  const int32_t robots[2] = {10, 11};
  startCommunication(robots, 2);
  // The array really holds 101 entries, so wrongly accepting that count would fail the checks
  // below and not read past the end.
  int32_t many[101] = {};
  setRobotAddresses(many, 101);
  setRobotAddresses(many, -1);
  EXPECT_EQ(currNumRobots, 2u);
  EXPECT_EQ(getIdFromAddress(11), 1);

  // Zero is a valid count, unlike -1 and 101: it empties the registration.
  setRobotAddresses(many, 0);
  EXPECT_EQ(currNumRobots, 0u);
  EXPECT_EQ(getIdFromAddress(10), -1);
}

TEST_F(Lifecycle, SetRobotAddressRenamesOneRegisteredIndex) {
  const int32_t robots[3] = {10, 11, 12};
  startCommunication(robots, 3);
  setRed(11, 50);
  // Index 5 is beyond the three registered robots, so the call changes nothing.
  setRobotAddress(5, 99);
  EXPECT_EQ(getIdFromAddress(99), -1);
  // The robot at index 1 changes from 11 to 99 while its neighbours keep their places. The red
  // value 50 set for 11 must not pass to 99.
  setRobotAddress(1, 99);
  EXPECT_EQ(getIdFromAddress(99), 1);
  EXPECT_EQ(getIdFromAddress(11), -1);
  EXPECT_EQ(redLed[1], 0) << "the renamed index starts with a clear command row";
  EXPECT_TRUE(deliveredOrAnswers(99));
}

TEST_F(Delivery, WaitForUpdateResults) {
  const int32_t robots[2] = {10, 11};
  sim::setRobotAbsent(11, true);
  startCommunication(robots, 2);

  EXPECT_EQ(waitForUpdate(10, 1'000'000), 0);
  EXPECT_EQ(waitForUpdate(11, 20'000), 1) << "a silent robot times out";
  const auto started = std::chrono::steady_clock::now();
  // The timeout is 4000 s, so returning within 1 s proves that the address is rejected without
  // waiting.
  EXPECT_EQ(waitForUpdate(12, 4'000'000'000u), -1) << "nothing can be delivered to an unknown address";
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  // This call reports an unknown address as 0xFF, where waitForUpdate gives -1.
  EXPECT_EQ(messageIsSent(12), 0xFF);
}

TEST_F(Delivery, ALongTimeoutDoesNotWrap) {
  const int32_t robot = 10;
  startCommunication(&robot, 1);
  // Nothing can be delivered until the helper thread resumes the exchanges 300 ms later. A wait
  // that misjudged its timeout as already passed would return 1 before then.
  stopTransferData();
  std::this_thread::sleep_for(20ms);
  std::thread resume([] {
    std::this_thread::sleep_for(300ms);
    resumeTransferData();
  });
  // 4294 s: far above what a 32-bit microsecond difference can hold; still waits for delivery.
  EXPECT_EQ(waitForUpdate(robot, 4'294'000'000u), 0);
  // A std::thread that is still joinable when destroyed ends the program.
  resume.join();
}

TEST_F(Delivery, SendMessageToRobotServesThatRobotAlone) {
  int32_t ten[10];
  for (int32_t i = 0; i < 10; ++i) {
    ten[i] = 200 + i;
  }
  startCommunication(ten, 10);
  const uint8_t flags[2] = {0x03, 0x00};
  // Sending to 300 replaces the whole registration: the ten robots are dropped and 300 takes index
  // 0. The simulator's view then shows that the values reached the robot and not just the table.
  EXPECT_EQ(sendMessageToRobot(300, 10, 20, 30, flags, 40, -40, 0x0F, 1'000'000), 0);
  EXPECT_EQ(currNumRobots, 1u);
  EXPECT_EQ(getIdFromAddress(300), 0);
  EXPECT_EQ(getIdFromAddress(200), -1);
  const auto view = sim::robot(300);
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(view->red, 10);
  EXPECT_EQ(view->green, 20);
  EXPECT_EQ(view->blue, 30);
  EXPECT_EQ(view->leftSpeed, 40);
  EXPECT_EQ(view->rightSpeed, -40);
  EXPECT_EQ(view->smallLeds, 0x0F);
  EXPECT_EQ(view->flags0, 0x03);

  sim::setRobotAbsent(301, true);
  // The silent robot is registered too, but its 10 ms wait runs out, giving 1.
  EXPECT_EQ(sendMessageToRobot(301, 0, 0, 0, flags, 0, 0, 0, 10'000), 1);
}
