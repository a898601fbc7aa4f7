/*
 * Builds command packets byte by byte, sends them through the real transport and picks values out
 * of the replies. The two directions use different layouts: a command has one header byte and then
 * slots of 15 bytes, while a reply has no header and slots of 16 bytes whose first byte is the
 * kind. SetUp resets the simulator before setting its timing and opening the transport, so no test
 * inherits robots or faults from an earlier one.
 */
#include "sim-fixture.h"

#include <cstring>

#include "usb-comm/usb-comm.h"

namespace simtest {

std::uint8_t speedByte(std::int8_t speed) {
  // The high bit marks forwards and the low seven bits hold the magnitude: 50 becomes 0xB2, -50
  // becomes 0x32, and 0 becomes 0x80.
  if (speed >= 0) {
    return static_cast<std::uint8_t>(speed | 0x80);
  }
  return static_cast<std::uint8_t>((-static_cast<int>(speed)) & 0x7F);
}

Packet commandPacket(std::initializer_list<Slot> slots) {
  Packet p{};
  p[0] = 0x27;
  int k = 0;
  for (const Slot &s : slots) {
    // Slot 2 starts at byte 31, so its address lies in bytes 44 and 45, high byte first, unlike
    // the little-endian reply fields.
    std::uint8_t *b = p.data() + 1 + 15 * k++;
    if (s.sleepForm) {
      b[3] = s.flags0;
    } else {
      b[0] = s.red;
      b[1] = s.blue;
      b[2] = s.green;
      b[3] = s.flags0;
      b[4] = speedByte(s.right);
      b[5] = speedByte(s.left);
      b[6] = s.smallLeds;
      b[7] = s.flags1;
    }
    b[13] = static_cast<std::uint8_t>((s.address >> 8) & 0xFF);
    b[14] = static_cast<std::uint8_t>(s.address & 0xFF);
  }
  return p;
}

int kindOf(const Packet &reply, int slot) {
  return reply[16 * slot];
}

int field16(const Packet &reply, int slot, int byte) {
  const int at = 16 * slot + byte;
  // The cast restores the sign: bytes FF FF give -1, not 65535.
  return static_cast<std::int16_t>(reply[at] | (reply[at + 1] << 8));
}

std::int32_t field32(const Packet &reply, int slot, int byte) {
  const int at = 16 * slot + byte;
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) {
    v = (v << 8) | reply[at + i];
  }
  return static_cast<std::int32_t>(v);
}

std::uint8_t field8(const Packet &reply, int slot, int byte) {
  return reply[16 * slot + byte];
}

void SimFixture::SetUp() {
  morvik::sim::reset();
  morvik::sim::setLatency(std::chrono::microseconds{0});
  morvik::sim::setFixedTimeStep(std::chrono::milliseconds{10});
  ASSERT_EQ(morvik::openCommunication(), 0);
}

void SimFixture::TearDown() {
  morvik::closeCommunication();
  morvik::sim::reset();
}

Packet SimFixture::exchange(const Packet &command) {
  Packet out = command;
  Packet in{};
  // 61 bytes are the header and four slots of 15; the rest of the packet is not sent.
  EXPECT_EQ(morvik::usb_send(out.data(), 61), 0);
  EXPECT_EQ(morvik::usb_receive(in.data(), 64), 0);
  return in;
}

Packet SimFixture::exchangeTimes(const Packet &command, int count) {
  Packet last{};
  for (int i = 0; i < count; ++i) {
    last = exchange(command);
  }
  return last;
}

Packet SimFixture::exchangeUntilKind(const Packet &command, int slot, int kind) {
  Packet reply{};
  for (int i = 0; i < 25; ++i) {
    reply = exchange(command);
    if (kindOf(reply, slot) == kind) {
      return reply;
    }
  }
  ADD_FAILURE() << "slot " << slot << " never answered with kind " << kind;
  return reply;
}

} // namespace simtest
