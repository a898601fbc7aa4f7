// Bulk transfers through the real transport against the simulated base station: the failure
// messages and results, what goes out and comes in byte by byte, an unplug in the middle of a run.
#include <gtest/gtest.h>
#include <libusb.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "morvik-sim/control.h"
#include "output-capture.h"
#include "sim-fixture.h"
#include "usb-comm/usb-comm.h"

namespace {

namespace sim = morvik::sim;
using simtest::Packet;

class TransportTransfer : public simtest::SimFixture {};

struct FailureCase {
  const char *name;
  sim::Direction dir;
  int code;  // libusb code to fail with, or 0 for a short transfer
  int bytes; // short transfer: bytes moved
  const char *message;
  int result;
};

class TransportFailure : public TransportTransfer, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(TransportFailure, PrintsItsLineReturnsItsResultAndTheNextTransferWorks) {
  const FailureCase &f = GetParam();
  if (f.code != 0) {
    sim::failTransfers(f.dir, 1, f.code, std::chrono::milliseconds{5});
  } else {
    sim::shortTransfers(f.dir, 1, f.bytes);
  }
  Packet buffer = simtest::commandPacket({{.address = 3}});
  auto transfer = [&] {
    return f.dir == sim::Direction::Out ? morvik::usb_send(buffer.data(), 61)
                                        : morvik::usb_receive(buffer.data(), 64);
  };
  {
    OutputCapture err(stderr);
    EXPECT_EQ(transfer(), f.result);
    EXPECT_EQ(err.stop(), f.message);
  }

  buffer = simtest::commandPacket({{.address = 3}});
  {
    OutputCapture err(stderr);
    EXPECT_EQ(transfer(), 0);
    EXPECT_EQ(err.stop(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TransportFailure,
    ::testing::Values(
        FailureCase{"WriteError", sim::Direction::Out, LIBUSB_ERROR_PIPE, 0, "bulk write error -9\n", -9},
        FailureCase{"WriteTimeout", sim::Direction::Out, LIBUSB_ERROR_TIMEOUT, 0, "bulk write error -7\n",
                    -7},
        FailureCase{"ShortWrite", sim::Direction::Out, 0, 60, "short write (60)\n", -1},
        FailureCase{"EmptyWrite", sim::Direction::Out, 0, 0, "short write (0)\n", -1},
        FailureCase{"ReadError", sim::Direction::In, LIBUSB_ERROR_OVERFLOW, 0, "bulk read error -8\n", -8},
        FailureCase{"ReadTimeout", sim::Direction::In, LIBUSB_ERROR_TIMEOUT, 0, "bulk read error -7\n", -7},
        FailureCase{"ShortRead", sim::Direction::In, 0, 20, "short read (20)\n", -1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TransportTransfer, SendMovesSixtyFourBytesAndSucceedsWhenTheLengthGivenWentOut) {
  Packet buffer = simtest::commandPacket({{.address = 0x0D80, .left = 30}});
  buffer[61] = 0xA1; // beyond the packet: still part of the 64-byte transfer
  buffer[62] = 0xA2;
  buffer[63] = 0xA3;
  ASSERT_EQ(morvik::usb_send(buffer.data(), 61), 0);
  const auto log = sim::commandLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].length, 64);
  EXPECT_EQ(std::memcmp(log[0].bytes, buffer.data(), 64), 0);

  // Exactly the length given is enough; one byte less than asked is a short write.
  sim::shortTransfers(sim::Direction::Out, 1, 61);
  {
    OutputCapture err(stderr);
    EXPECT_EQ(morvik::usb_send(buffer.data(), 61), 0);
    sim::shortTransfers(sim::Direction::Out, 1, 61);
    EXPECT_EQ(morvik::usb_send(buffer.data(), 62), -1);
    EXPECT_EQ(err.stop(), "short write (61)\n");
  }
}

TEST_F(TransportTransfer, ShortReadLeavesTheBytesThatArrivedInTheBuffer) {
  Packet command = simtest::commandPacket({{.address = 5}, {.address = 6}});
  ASSERT_EQ(morvik::usb_send(command.data(), 61), 0);
  sim::shortTransfers(sim::Direction::In, 1, 20);
  Packet reply;
  reply.fill(0xAA);
  {
    OutputCapture err(stderr);
    EXPECT_EQ(morvik::usb_receive(reply.data(), 64), -1);
    EXPECT_EQ(err.stop(), "short read (20)\n");
  }
  EXPECT_EQ(reply[0], 3);  // slot 0: the first reply of robot 5
  EXPECT_EQ(reply[16], 3); // slot 1, begun within the 20 bytes: the first reply of robot 6
  for (int i = 20; i < 64; ++i) {
    EXPECT_EQ(reply[i], 0xAA) << "byte " << i;
  }
}

TEST_F(TransportTransfer, AfterAnUnplugEveryTransferFailsWithNoDevice) {
  const Packet command = simtest::commandPacket({{.address = 5}});
  exchange(command);
  sim::unplug();
  for (int round = 0; round < 3; ++round) {
    Packet out = command;
    Packet in{};
    {
      OutputCapture err(stderr);
      EXPECT_EQ(morvik::usb_send(out.data(), 61), LIBUSB_ERROR_NO_DEVICE);
      EXPECT_EQ(morvik::usb_receive(in.data(), 64), LIBUSB_ERROR_NO_DEVICE);
      EXPECT_EQ(err.stop(), "bulk write error -4\nbulk read error -4\n");
    }
  }
  EXPECT_EQ(sim::commandCount(), 1u);
  // Back in place, the base station is found again by a new open, not by the old handle.
  sim::setDevicePresent(true);
  morvik::closeCommunication();
  ASSERT_EQ(morvik::openCommunication(), 0);
  exchange(command);
  EXPECT_EQ(sim::commandCount(), 2u);
}

TEST_F(TransportTransfer, CommandLogKeepsTheNewestPacketsInOrder) {
  sim::setCommandLogCapacity(3);
  // Records carry whole microseconds.
  const auto before = std::chrono::floor<std::chrono::microseconds>(std::chrono::steady_clock::now());
  for (int i = 0; i < 5; ++i) {
    Packet p = simtest::commandPacket({{.address = 100 + i}});
    ASSERT_EQ(morvik::usb_send(p.data(), 61), 0);
  }
  sim::failTransfers(sim::Direction::Out, 1, LIBUSB_ERROR_IO);
  Packet p = simtest::commandPacket({});
  {
    OutputCapture err(stderr);
    EXPECT_EQ(morvik::usb_send(p.data(), 61), LIBUSB_ERROR_IO); // never reaches the device
    err.stop();
  }

  EXPECT_EQ(sim::commandCount(), 5u);
  const auto log = sim::commandLog();
  ASSERT_EQ(log.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(log[i].bytes[15], 102 + i); // low address byte of slot 0
    EXPECT_GE(sim::onSteadyClock(log[i].time), before);
  }
  EXPECT_LE(log[0].time, log[2].time);
  sim::clearCommandLog();
  EXPECT_TRUE(sim::commandLog().empty());
}

TEST_F(TransportTransfer, TransfersTakeAtLeastTheLatency) {
  sim::setLatency(std::chrono::milliseconds{30});
  Packet out = simtest::commandPacket({{.address = 1}});
  Packet in{};
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(morvik::usb_send(out.data(), 61), 0);
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(morvik::usb_receive(in.data(), 64), 0);
  const auto received = std::chrono::steady_clock::now();
  EXPECT_GE(sent - start, std::chrono::milliseconds{15});
  EXPECT_GE(received - start, std::chrono::milliseconds{30});
}

} // namespace
