// The radio packet codec: table rows of one packet group to command packet bytes, and reply
// packet bytes back into table rows. Pure byte work; the caller holds the side's lock.
#pragma once

#include <cstdint>

namespace morvik {

inline constexpr uint8_t kPacketHeader = 0x27;
inline constexpr int32_t kCommandSlotSize = 15;
inline constexpr int32_t kReplySlotSize = 16;

// Reply kinds: 0..2 carry no data; 3..7 carry one sensor set each; 8..255 count as replied.
enum ReplyKind : uint8_t {
  kReplyProximity = 3,
  kReplyGroundAccXY = 4,
  kReplyProximityAmbient = 5,
  kReplyGroundAmbientAccZBattery = 6,
  kReplyMotorsOdometry = 7,
};

inline bool replyCarriesData(uint8_t kind) {
  return kind > 2;
}

// Sign-and-magnitude speed byte: bit 7 set for 0 and above, magnitude in bits 0..6.
uint8_t speed(int8_t value);

// Writes command slots 0..3 of packet group `group` (robots 4*group .. 4*group+3) into bytes
// 1..60 of `tx`. Leaves byte 0, the unused slot bytes and bytes 61..63 alone. Needs mutexTx.
void buildCommandSlots(int32_t group, uint8_t *tx);

// Stores the fields of one 16-byte reply slot into the row of robot `index` by its kind.
// Kinds without fields store nothing. Needs mutexRx.
void decodeReplySlot(int32_t index, const uint8_t *slot);

// decodeReplySlot for the four slots of packet group `group`, slot 0 first.
void decodeReplySlots(int32_t group, const uint8_t *rx);

} // namespace morvik
