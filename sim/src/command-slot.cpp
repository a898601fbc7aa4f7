#include "command-slot.h"

namespace morvik::sim {

std::int8_t speedFromByte(std::uint8_t byte) {
  const int magnitude = byte & 0x7F;
  if ((byte & 0x80) != 0) {
    return static_cast<std::int8_t>(magnitude);
  }
  return static_cast<std::int8_t>(-magnitude); // 0x00 is a stop, as 0x80: the sleep form sends it
}

CommandSlot decodeCommandSlot(const std::uint8_t *slot) {
  CommandSlot c{};
  c.red = slot[0];
  c.blue = slot[1];
  c.green = slot[2];
  c.flags0 = slot[3];
  c.rightSpeed = speedFromByte(slot[4]);
  c.leftSpeed = speedFromByte(slot[5]);
  c.smallLeds = slot[6];
  c.flags1 = slot[7];
  c.address = static_cast<std::uint16_t>((slot[13] << 8) | slot[14]);
  // The sleep form zeroes every actuator byte; only flag byte 0 and the address remain.
  const bool actuatorsZero = slot[0] == 0 && slot[1] == 0 && slot[2] == 0 && slot[4] == 0 && slot[5] == 0 &&
                             slot[6] == 0 && slot[7] == 0;
  c.sleep = actuatorsZero && (slot[3] & kFlagSleep) != 0;
  return c;
}

} // namespace morvik::sim
