// What one 15-byte command slot of the command packet tells a robot.
#pragma once

#include <cstdint>

namespace morvik::sim {

inline constexpr int kCommandPacketHeader = 0x27;
inline constexpr int kCommandSlotSize = 15;
inline constexpr int kSlotsPerPacket = 4;
inline constexpr int kCommandPacketMeaningful = 1 + kSlotsPerPacket * kCommandSlotSize; // 61
inline constexpr int kPacketSize = 64;
inline constexpr int kReplySlotSize = 16;

// Flag byte 0.
inline constexpr std::uint8_t kFlagBackIr = 0x01;
inline constexpr std::uint8_t kFlagFrontIr = 0x02;
inline constexpr std::uint8_t kFlagTvRemote = 0x04;
inline constexpr std::uint8_t kFlagSleep = 0x08;
inline constexpr std::uint8_t kFlagCalibrate = 0x10;
// Flag byte 1.
inline constexpr std::uint8_t kFlagOdometryCalibrate = 0x01;

struct CommandSlot {
  std::uint8_t red, blue, green;
  std::uint8_t flags0, flags1;
  std::int8_t rightSpeed, leftSpeed;
  std::uint8_t smallLeds;
  std::uint16_t address;
  bool sleep; // the sleep form with the sleep bit: the robot is told to go to sleep
};

// Sign and magnitude: bit 7 set is forward, clear is reverse, bits 0..6 the magnitude. 0x00 and
// 0x80 are both a stop (the sleep form sends raw zeros); reverse ends at -127.
std::int8_t speedFromByte(std::uint8_t byte);

// Reads the slot starting at `slot` (15 bytes).
CommandSlot decodeCommandSlot(const std::uint8_t *slot);

} // namespace morvik::sim
