// What a command packet carries to each robot: the slot layout the library's packet codec writes
// (LED levels, flag bytes, speed bytes, small LEDs, the address's low 16 bits), read back.
#pragma once

#include <cstdint>

#include "morvik-lib/packet-codec.h"

namespace morvik::recording {

struct CommandSlot {
  uint16_t address = 0; // the low 16 bits of the robot address the slot names
  int32_t leftSpeed = 0, rightSpeed = 0;
  uint8_t red = 0, green = 0, blue = 0, smallLeds = 0, flagByte0 = 0, flagByte1 = 0;
};

// The speed byte's sign-and-magnitude form: bit 7 set for 0 and above, magnitude in bits 0..6.
inline int32_t speedFromByte(uint8_t b) {
  const int32_t magnitude = b & 0x7F;
  return (b & 0x80) != 0 ? magnitude : -magnitude;
}

// Command slot k (0..3) of a 64-byte command packet.
inline CommandSlot commandSlot(const uint8_t *packet, int k) {
  const uint8_t *s = packet + 1 + kCommandSlotSize * k;
  CommandSlot c;
  c.red = s[0];
  c.blue = s[1];
  c.green = s[2];
  c.flagByte0 = s[3];
  c.rightSpeed = speedFromByte(s[4]);
  c.leftSpeed = speedFromByte(s[5]);
  c.smallLeds = s[6];
  c.flagByte1 = s[7];
  c.address = static_cast<uint16_t>((s[13] << 8) | s[14]);
  return c;
}

} // namespace morvik::recording
