// The bits of the two command flag bytes a robot is sent (flagsTX) and of the status byte it
// reports (flagsRX). Masks that clear a bit are computed from these with withoutBits().
#pragma once

#include <cstdint>

namespace morvik {

// Flag byte 0, flagsTX[2i]. Bit 5 has no function of its own: only the complete-packet setters
// store it, as the caller gives it.
inline constexpr uint8_t kFlagBackIr = 0x01;
inline constexpr uint8_t kFlagFrontIr = 0x02;
inline constexpr uint8_t kFlagAllIrs = kFlagBackIr | kFlagFrontIr;
inline constexpr uint8_t kFlagTvRemote = 0x04;
inline constexpr uint8_t kFlagSleep = 0x08;
inline constexpr uint8_t kFlagCalibrateSensors = 0x10; // withdrawn by the exchange after three sends
inline constexpr uint8_t kFlagObstacleAvoidance = 0x40;
inline constexpr uint8_t kFlagCliffAvoidance = 0x80;

// Flag byte 1, flagsTX[2i+1]. Bits 1..7 have no function of their own.
inline constexpr uint8_t kFlagCalibrateOdometry = 0x01; // withdrawn by the exchange after three sends

// The status byte, flagsRX[i].
inline constexpr uint8_t kStatusCharging = 0x01;       // on its charger
inline constexpr uint8_t kStatusButtonReleased = 0x02; // 0 while the button is pressed
inline constexpr uint8_t kStatusCharged = 0x04;        // charged completely

// The mask that keeps every bit but `bits`.
constexpr uint8_t withoutBits(uint8_t bits) {
  return static_cast<uint8_t>(~bits);
}

} // namespace morvik
