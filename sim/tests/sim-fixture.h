// Shared by the simulator and transport tests: a fresh simulated base station per test, command
// packets built by hand, and one exchange through the real transport functions.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>

#include "morvik-sim/control.h"

namespace simtest {

using Packet = std::array<std::uint8_t, 64>;

// What one command slot carries, in the units the library works in.
struct Slot {
  std::int32_t address = 0;
  std::int8_t left = 0, right = 0;
  std::uint8_t flags0 = 0, flags1 = 0;
  std::uint8_t red = 0, blue = 0, green = 0, smallLeds = 0;
  bool sleepForm = false;
};

inline constexpr std::uint8_t kBackIr = 0x01, kFrontIr = 0x02, kTvRemote = 0x04, kSleep = 0x08,
                              kCalibrate = 0x10, kOdomCalibrate = 0x01;

std::uint8_t speedByte(std::int8_t speed);
// Header 0x27 and up to four slots; unused slots carry address 0 as the library leaves them.
Packet commandPacket(std::initializer_list<Slot> slots);

int kindOf(const Packet &reply, int slot);
int field16(const Packet &reply, int slot, int byte); // signed little-endian at slot byte `byte`
std::int32_t field32(const Packet &reply, int slot, int byte);
std::uint8_t field8(const Packet &reply, int slot, int byte);

// A reset simulator with no latency, a fixed 10 ms time step and the transport opened on it.
class SimFixture : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Sends `command` with usb_send and reads the reply with usb_receive; both must succeed.
  Packet exchange(const Packet &command);
  // The same packet `count` times; the last reply.
  Packet exchangeTimes(const Packet &command, int count);
  // Exchanges until slot `slot` answers with `kind`, at most 5 rounds of the rotation.
  Packet exchangeUntilKind(const Packet &command, int slot, int kind);
};

} // namespace simtest
