// The bits of the two command flag bytes a robot is sent (flagsTX) and of the status byte it
// reports (flagsRX), under the library's own names; the values are the public header's. Masks that
// clear a bit are computed from these with withoutBits().
#pragma once

#include <morvik-link.h>

#include <cstdint>

namespace morvik {

// Flag byte 0, flagsTX[2i]. Bit 5 has no function of its own: only the complete-packet setters
// store it, as the caller gives it.
inline constexpr uint8_t kFlagBackIr = MORVIK_FLAG0_BACK_IR;
inline constexpr uint8_t kFlagFrontIr = MORVIK_FLAG0_FRONT_IR;
inline constexpr uint8_t kFlagAllIrs = MORVIK_FLAG0_ALL_IRS;
inline constexpr uint8_t kFlagTvRemote = MORVIK_FLAG0_TV_REMOTE;
inline constexpr uint8_t kFlagSleep = MORVIK_FLAG0_SLEEP;
inline constexpr uint8_t kFlagCalibrateSensors = MORVIK_FLAG0_CALIBRATE_SENSORS; // withdrawn after three sends
inline constexpr uint8_t kFlagObstacleAvoidance = MORVIK_FLAG0_OBSTACLE_AVOIDANCE;
inline constexpr uint8_t kFlagCliffAvoidance = MORVIK_FLAG0_CLIFF_AVOIDANCE;

// Flag byte 1, flagsTX[2i+1]. Bits 1..7 have no function of their own.
inline constexpr uint8_t kFlagCalibrateOdometry = MORVIK_FLAG1_CALIBRATE_ODOMETRY; // withdrawn after three sends

// The status byte, flagsRX[i].
inline constexpr uint8_t kStatusCharging = MORVIK_STATUS_CHARGING;
inline constexpr uint8_t kStatusButtonReleased = MORVIK_STATUS_BUTTON_RELEASED; // 0 while pressed
inline constexpr uint8_t kStatusCharged = MORVIK_STATUS_CHARGED;

static_assert(kFlagAllIrs == (kFlagBackIr | kFlagFrontIr));

// The mask that keeps every bit but `bits`.
constexpr uint8_t withoutBits(uint8_t bits) {
  return static_cast<uint8_t>(~bits);
}

} // namespace morvik
