/*
 * Turns the values of a recording into the file's little-endian bytes and reads them back.
 * Integers go through shifts, so the layout does not depend on the machine's byte order, and
 * floats travel as their 32-bit patterns. Each body encoder first clears the body and sets its
 * type and stamp, then fills in its own fields. The header carries its own CRC-32, while the body
 * encoders leave the record's CRC to the caller. Apart from the constant CRC table there is no
 * shared state.
 */
#include "recording-format.h"

#include <array>
#include <bit>
#include <cstring>

namespace morvik::recording {

void putU16(uint8_t *at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

void putU32(uint8_t *at, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    at[i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

void putI64(uint8_t *at, int64_t v) {
  // Unsigned, so that the shifts bring down plain bits for negative values too: -2 gives FE
  // followed by seven FF bytes.
  const auto u = static_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i) {
    at[i] = static_cast<uint8_t>(u >> (8 * i));
  }
}

uint16_t getU16(const uint8_t *at) {
  return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

uint32_t getU32(const uint8_t *at) {
  uint32_t v = 0;
  // Starts at the top byte, which the later shifts push up into place: bytes 78 56 34 12 give
  // 0x12345678.
  for (int i = 3; i >= 0; --i) {
    v = (v << 8) | at[i];
  }
  return v;
}

int64_t getI64(const uint8_t *at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) {
    v = (v << 8) | at[i];
  }
  return static_cast<int64_t>(v);
}

namespace {

// Entry n is what eight single-bit steps, lowest bit first, make of the byte n, so the CRC loop
// can take a whole byte per lookup.
constexpr std::array<uint32_t, 256> makeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) {
      c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    table[n] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = makeCrcTable();

// Zeroes the body (bytes a type does not use stay 0) and writes the parts every type has.
void putCommon(uint8_t *body, RecordType type, int64_t stamp) {
  std::memset(body, 0, kRecordBodySize);
  body[record::kTypeAt] = static_cast<uint8_t>(type);
  putI64(body + record::kStampAt, stamp);
}

} // namespace

uint32_t crc32(const uint8_t *bytes, size_t size) {
  return crc32Continue(0, bytes, size);
}

uint32_t crc32Continue(uint32_t crc, const uint8_t *bytes, size_t size) {
  // Undoes the final inversion of the previous call, which is what lets a checksum go on across
  // pieces. A crc of 0 gives the all-ones start value, and zero bytes return crc unchanged.
  uint32_t c = crc ^ 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    c = kCrcTable[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
  }
  return c ^ 0xFFFFFFFFu;
}

size_t encodeHeader(uint8_t *out, int64_t wallStartMicros, int64_t monoStartMicros, const int32_t *addresses,
                    uint32_t robots, uint16_t flags) {
  // Surplus addresses are left out silently; the stored count and the returned size both follow
  // the reduced number.
  if (robots > kHeaderMaxAddresses) {
    robots = kHeaderMaxAddresses;
  }
  // Two robots give 36 + 8 + 4 = 48 bytes, with the CRC at offset 44.
  const size_t size = headerSize(robots);
  std::memset(out, 0, size);
  std::memcpy(out + header::kMagicAt, kMagic, sizeof kMagic);
  putU16(out + header::kVersionAt, kFormatVersion);
  putU16(out + header::kHeaderSizeAt, static_cast<uint16_t>(size));
  putU16(out + header::kRecordSizeAt, static_cast<uint16_t>(kRecordSize));
  putU16(out + header::kFlagsAt, flags);
  putI64(out + header::kWallStartAt, wallStartMicros);
  putI64(out + header::kMonoStartAt, monoStartMicros);
  putU32(out + header::kRobotCountAt, robots);
  for (uint32_t i = 0; i < robots; ++i) {
    putI32(out + header::kAddressesAt + 4 * i, addresses[i]);
  }
  // Must come last, since it covers every byte written above, the count and addresses included.
  putU32(out + size - 4, crc32(out, size - 4));
  return size;
}

void encodeExchange(uint8_t *body, int64_t stamp, int32_t group, uint8_t decodedSlots, int32_t sendResult,
                    int32_t receiveResult, uint16_t receivedBytes, uint32_t exchangeNumber,
                    const uint8_t *command, const uint8_t *reply) {
  using namespace exchange_record;
  // Has to precede the other writes, because it clears the whole body.
  putCommon(body, RecordType::Exchange, stamp);
  body[kDecodedSlotsAt] = decodedSlots;
  putU16(body + kReceivedBytesAt, receivedBytes);
  putU32(body + kGroupAt, static_cast<uint32_t>(group));
  putI32(body + kSendResultAt, sendResult);
  putI32(body + kReceiveResultAt, receiveResult);
  putU32(body + kExchangeNumberAt, exchangeNumber);
  std::memcpy(body + kCommandAt, command, kPacketBytes);
  // The command fills bytes 28 to 91 and the reply 92 to 155, so the two packets end exactly at
  // the end of the body.
  std::memcpy(body + kReplyAt, reply, kPacketBytes);
}

void encodeRegistration(uint8_t *body, int64_t stamp, uint32_t total, uint16_t first, uint8_t count,
                        const int32_t *addresses) {
  using namespace registration_record;
  // Limited before the count is stored, so that the count byte matches the addresses that follow.
  if (count > kAddressesPerRecord) {
    count = static_cast<uint8_t>(kAddressesPerRecord);
  }
  putCommon(body, RecordType::Registration, stamp);
  body[kAddressesHereAt] = count;
  putU16(body + kFirstIndexAt, first);
  putU32(body + kTotalAt, total);
  for (uint8_t n = 0; n < count; ++n) {
    // Counts from 0, not from first: the caller passes a pointer to the address of robot index
    // first.
    putI32(body + kAddressesAt + 4 * n, addresses[n]);
  }
}

void encodeGap(uint8_t *body, int64_t firstStamp, int64_t lastStamp, uint32_t dropped) {
  putCommon(body, RecordType::Gap, firstStamp);
  putU32(body + gap_record::kDroppedAt, dropped);
  putI64(body + gap_record::kLastStampAt, lastStamp);
}

void encodeEnd(uint8_t *body, int64_t stamp, uint32_t dropped, uint32_t posesDropped) {
  putCommon(body, RecordType::End, stamp);
  putU32(body + end_record::kDroppedAt, dropped);
  putU32(body + end_record::kPosesDroppedAt, posesDropped);
}

void putF32(uint8_t *at, float v) {
  putU32(at, std::bit_cast<uint32_t>(v));
}

float getF32(const uint8_t *at) {
  return std::bit_cast<float>(getU32(at));
}

void encodePoses(uint8_t *body, RecordType type, int64_t stamp, const Pose *poses, uint8_t count) {
  using namespace pose_record;
  // Seven poses of 20 bytes after the first 16 fill the 156 bytes exactly; an eighth would run
  // past the body.
  if (count > kPosesPerRecord) {
    count = static_cast<uint8_t>(kPosesPerRecord);
  }
  putCommon(body, type, stamp);
  body[kPosesHereAt] = count;
  for (uint8_t n = 0; n < count; ++n) {
    uint8_t *at = body + kPosesAt + kPoseSize * n;
    putI32(at + kAddressAt, poses[n].address);
    putF32(at + kXAt, poses[n].xMm);
    putF32(at + kYAt, poses[n].yMm);
    putF32(at + kHeadingAt, poses[n].headingDeg);
    putU32(at + kAgeAt, poses[n].ageMicros);
  }
}

Pose decodePose(const uint8_t *body, size_t n) {
  using namespace pose_record;
  const uint8_t *at = body + kPosesAt + kPoseSize * n;
  // The values are in the order of Pose's members, which this initialisation relies on. n is not
  // checked here and must be below kPosesPerRecord.
  return {getI32(at + kAddressAt), getF32(at + kXAt), getF32(at + kYAt), getF32(at + kHeadingAt),
          getU32(at + kAgeAt)};
}

void encodeCommandTimeout(uint8_t *body, int64_t stamp, uint32_t index, int32_t address) {
  putCommon(body, RecordType::CommandTimeout, stamp);
  putU32(body + timeout_record::kIndexAt, index);
  putI32(body + timeout_record::kAddressAt, address);
}

} // namespace morvik::recording
