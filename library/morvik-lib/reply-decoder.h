// The reply slot's fields, byte for byte: which fields each reply kind carries and how their bytes
// combine. Pure and header-only, so that the table decode and the recording tools share one
// definition. A decode calls `sink(field, value)` once for each field of the slot's kind.
#pragma once

#include <cstdint>

#include "packet-codec.h"

namespace morvik {

// Every sensor value a reply slot can carry, named after the getter that returns it.
enum class ReplyField : uint8_t {
  Proximity0,
  Proximity1,
  Proximity2,
  Proximity3,
  Proximity4,
  Proximity5,
  Proximity6,
  Proximity7,
  ProximityAmbient0,
  ProximityAmbient1,
  ProximityAmbient2,
  ProximityAmbient3,
  ProximityAmbient4,
  ProximityAmbient5,
  ProximityAmbient6,
  ProximityAmbient7,
  Ground0,
  Ground1,
  Ground2,
  Ground3,
  GroundAmbient0,
  GroundAmbient1,
  GroundAmbient2,
  GroundAmbient3,
  AccX,
  AccY,
  AccZ,
  BatteryAdc,
  Selector,
  TvRemoteCommand,
  FlagRX,
  LeftMotSteps,
  RightMotSteps,
  OdomTheta,
  OdomXpos,
  OdomYpos,
};
inline constexpr int kReplyFieldCount = static_cast<int>(ReplyField::OdomYpos) + 1;

inline constexpr ReplyField proximityField(int sensor) {
  return static_cast<ReplyField>(static_cast<int>(ReplyField::Proximity0) + sensor);
}
inline constexpr ReplyField proximityAmbientField(int sensor) {
  return static_cast<ReplyField>(static_cast<int>(ReplyField::ProximityAmbient0) + sensor);
}
inline constexpr ReplyField groundField(int sensor) {
  return static_cast<ReplyField>(static_cast<int>(ReplyField::Ground0) + sensor);
}
inline constexpr ReplyField groundAmbientField(int sensor) {
  return static_cast<ReplyField>(static_cast<int>(ReplyField::GroundAmbient0) + sensor);
}

// Reply fields are little-endian, 16-bit ones signed.
inline int32_t replyField16(const uint8_t *bytes) {
  return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
}

inline int32_t replyField32(const uint8_t *bytes) {
  return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                              (static_cast<uint32_t>(bytes[2]) << 16) |
                              (static_cast<uint32_t>(bytes[3]) << 24));
}

// Hands the fields of one 16-byte reply slot to `sink` by the slot's kind (byte 0). Kinds 0..2 and
// 8..255 carry no fields: the sink is not called. Values are as the table stores them; the battery
// ADC value is the 16-bit field's 32-bit pattern, which the table keeps unsigned.
template <class Sink> void decodeReplyFields(const uint8_t *slot, Sink &&sink) {
  switch (slot[0]) {
  case kReplyProximity:
  case kReplyProximityAmbient: {
    // Seven of the eight sensors; sensor 4 travels with the ground set.
    const bool ambient = slot[0] == kReplyProximityAmbient;
    constexpr int order[7] = {0, 1, 2, 3, 5, 6, 7};
    for (int n = 0; n < 7; ++n) {
      const int32_t value = replyField16(slot + 1 + 2 * n);
      sink(ambient ? proximityAmbientField(order[n]) : proximityField(order[n]), value);
    }
    sink(ambient ? ReplyField::Selector : ReplyField::FlagRX, static_cast<int32_t>(slot[15]));
    break;
  }
  case kReplyGroundAccXY:
    sink(ReplyField::Proximity4, replyField16(slot + 1));
    for (int k = 0; k < 4; ++k) {
      sink(groundField(k), replyField16(slot + 3 + 2 * k));
    }
    sink(ReplyField::AccX, replyField16(slot + 11));
    sink(ReplyField::AccY, replyField16(slot + 13));
    sink(ReplyField::TvRemoteCommand, static_cast<int32_t>(slot[15]));
    break;
  case kReplyGroundAmbientAccZBattery:
    sink(ReplyField::ProximityAmbient4, replyField16(slot + 1));
    for (int k = 0; k < 4; ++k) {
      sink(groundAmbientField(k), replyField16(slot + 3 + 2 * k));
    }
    sink(ReplyField::AccZ, replyField16(slot + 11));
    sink(ReplyField::BatteryAdc, replyField16(slot + 13));
    break;
  case kReplyMotorsOdometry:
    sink(ReplyField::LeftMotSteps, replyField32(slot + 1));
    sink(ReplyField::RightMotSteps, replyField32(slot + 5));
    sink(ReplyField::OdomTheta, replyField16(slot + 9) / 10); // tenths on the wire; truncates toward 0
    sink(ReplyField::OdomXpos, replyField16(slot + 11));
    sink(ReplyField::OdomYpos, replyField16(slot + 13));
    break;
  default:
    break;
  }
}

} // namespace morvik
