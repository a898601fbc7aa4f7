// The 16-byte reply slot a robot sends: its kind in byte 0, then that kind's fields, every
// multi-byte field little-endian. Kinds 3 to 7 follow one another in each robot's replies.
#pragma once

#include <cstdint>

#include "robot.h"
#include "sensors.h"

namespace morvik::sim {

inline constexpr int kFirstReplyKind = 3;
inline constexpr int kReplyKinds = 5; // 3, 4, 5, 6, 7

// Reply flags byte (kind 3).
inline constexpr std::uint8_t kReplyCharging = 0x01;
inline constexpr std::uint8_t kReplyButtonReleased = 0x02;
inline constexpr std::uint8_t kReplyCharged = 0x04;

// The kind of the robot's next reply; counts it.
int takeReplyKind(Robot &robot);

std::uint8_t replyFlags(const Robot &robot);

// Fills `slot` (16 bytes) with a reply of `kind` (3..7) from the robot as it is now.
void encodeReply(const Robot &robot, int kind, const Surroundings &around, Noise &noise, std::uint8_t *slot);

} // namespace morvik::sim
