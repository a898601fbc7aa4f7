// The recording file: a versioned header, then fixed-size records, each sealed by a CRC-32, all
// little-endian. docs/recording-format.md describes it for readers in any language; the writer in
// the library and the project's readers share these definitions.
#pragma once

#include <morvik-link.h>

#include <cstddef>
#include <cstdint>

namespace morvik::recording {

inline constexpr char kMagic[8] = {'M', 'O', 'R', 'V', 'I', 'K', 'R', 'C'};
inline constexpr uint16_t kFormatVersion = 1;

// Header: magic, version, header size, record size, reserved, wall-clock start (us since
// 1970-01-01 UTC), monotonic start (us, the clock of the record stamps), robot count n, n
// addresses, CRC-32 of everything before it.
inline constexpr size_t kHeaderFixedSize = 36;
inline constexpr size_t kHeaderMaxAddresses = MORVIK_MAX_ROBOTS;
inline constexpr size_t headerSize(size_t robots) {
  return kHeaderFixedSize + 4 * robots + 4;
}
inline constexpr size_t kHeaderMaxSize = headerSize(kHeaderMaxAddresses);

namespace header {
inline constexpr size_t kMagicAt = 0, kVersionAt = 8, kHeaderSizeAt = 10, kRecordSizeAt = 12, kFlagsAt = 14,
                        kWallStartAt = 16, kMonoStartAt = 24, kRobotCountAt = 32, kAddressesAt = 36;
// Flag bits: the stamps are simulated microseconds and the wall-clock start is 0 (a simulated run
// has no time of day, so that two runs give the same file).
inline constexpr uint16_t kFlagSimulatedTime = 0x0001;
} // namespace header

// Records: a 156-byte body and its CRC-32. The body starts with the same 16 bytes in every type.
inline constexpr size_t kRecordBodySize = 156;
inline constexpr size_t kRecordSize = kRecordBodySize + 4;

enum class RecordType : uint8_t {
  Exchange = 1,     // one exchange: command and reply packets with both transfer results
  Registration = 2, // the registered robots changed: up to 32 addresses from a first index
  Gap = 3,          // records dropped because the queue was full
  End = 4,          // the recording was stopped; nothing follows
  TrackedPoses = 5, // poses a tracker (an overhead camera) measured, handed in by the application
  TruePoses = 6,    // the simulator's true poses of its robots, sampled every 100 ms
  CommandTimeout = 7, // the command timeout stopped a robot
};
inline constexpr uint8_t kLastRecordType = static_cast<uint8_t>(RecordType::CommandTimeout);

// Offsets inside a record body, one namespace per record type. Every type starts with its type
// byte and a stamp at the same places; the bytes between mean something different in each type.
namespace record {
inline constexpr size_t kTypeAt = 0, kStampAt = 8;
} // namespace record

namespace exchange_record {
inline constexpr size_t kDecodedSlotsAt = 1; // u8, bit k: reply slot k went into the robot table
inline constexpr size_t kReceivedBytesAt = 2; // u16, bytes of the reply that arrived
inline constexpr size_t kGroupAt = 4;         // u32, packet group
inline constexpr size_t kSendResultAt = 16, kReceiveResultAt = 20, kExchangeNumberAt = 24, kCommandAt = 28,
                        kReplyAt = 92;
} // namespace exchange_record

namespace registration_record {
inline constexpr size_t kAddressesHereAt = 1; // u8, addresses in this record
inline constexpr size_t kFirstIndexAt = 2;    // u16, robot index of the first of them
inline constexpr size_t kTotalAt = 4;         // u32, robots registered in all
inline constexpr size_t kAddressesAt = 16;
inline constexpr size_t kAddressesPerRecord = 32;
} // namespace registration_record

namespace gap_record {
inline constexpr size_t kDroppedAt = 4;          // u32, exchanges dropped
inline constexpr size_t kFirstStampAt = record::kStampAt; // the first dropped exchange
inline constexpr size_t kLastStampAt = 16;       // i64, the last dropped exchange
} // namespace gap_record

namespace end_record {
inline constexpr size_t kDroppedAt = 4; // u32, exchanges dropped over the whole recording
inline constexpr size_t kPosesDroppedAt = 16; // u32, tracked poses dropped over the whole recording
} // namespace end_record

// Tracked and true poses share one layout: up to 7 poses of the same moment (the stamp), each the
// robot's address, its position and heading (f32, IEEE 754) and how old the pose was at the stamp.
namespace pose_record {
inline constexpr size_t kPosesHereAt = 1; // u8, 1 to kPosesPerRecord
inline constexpr size_t kPosesAt = 16;
inline constexpr size_t kPoseSize = 20;
inline constexpr size_t kAddressAt = 0, kXAt = 4, kYAt = 8, kHeadingAt = 12, kAgeAt = 16; // within a pose
inline constexpr size_t kPosesPerRecord = (kRecordBodySize - kPosesAt) / kPoseSize;
// The largest magnitude of a coordinate or heading a pose may carry (a reader counts more as damage).
inline constexpr float kLargestValue = 1e9f;
} // namespace pose_record

namespace timeout_record {
inline constexpr size_t kIndexAt = 4;    // u32, the robot index at the time
inline constexpr size_t kAddressAt = 16; // i32, the robot's address
} // namespace timeout_record

inline constexpr size_t kPacketBytes = 64;

// The latest time of day a recording may name, in microseconds since 1970: every stamp then also
// fits in 64-bit nanoseconds (the year 2262). Readers count a record beyond it as damaged.
inline constexpr int64_t kLatestMicros = INT64_MAX / 1000;
// The bounds of a transfer result: 0, or a negative libusb code (-1..-12, -99 for "other").
inline constexpr int32_t kLowestTransferResult = -99;

void putU16(uint8_t *at, uint16_t v);
void putU32(uint8_t *at, uint32_t v);
void putI64(uint8_t *at, int64_t v);
uint16_t getU16(const uint8_t *at);
uint32_t getU32(const uint8_t *at);
int64_t getI64(const uint8_t *at);
inline void putI32(uint8_t *at, int32_t v) {
  putU32(at, static_cast<uint32_t>(v));
}
inline int32_t getI32(const uint8_t *at) {
  return static_cast<int32_t>(getU32(at));
}

// CRC-32 (the polynomial of zlib and PNG) of `size` bytes.
uint32_t crc32(const uint8_t *bytes, size_t size);
// The same over bytes that follow those whose CRC-32 is `crc` (crc32(a + b) from crc32(a) and b).
uint32_t crc32Continue(uint32_t crc, const uint8_t *bytes, size_t size);

// Writes the header for `robots` addresses (at most kHeaderMaxAddresses) into `out`, which holds
// kHeaderMaxSize bytes; returns its size.
size_t encodeHeader(uint8_t *out, int64_t wallStartMicros, int64_t monoStartMicros, const int32_t *addresses,
                    uint32_t robots, uint16_t flags = 0);

// Record bodies (kRecordBodySize bytes each; every byte is written).
void encodeExchange(uint8_t *body, int64_t stamp, int32_t group, uint8_t decodedSlots, int32_t sendResult,
                    int32_t receiveResult, uint16_t receivedBytes, uint32_t exchangeNumber,
                    const uint8_t *command, const uint8_t *reply);
// Addresses first .. first + count - 1 of a registration of `total` robots; count at most 32.
void encodeRegistration(uint8_t *body, int64_t stamp, uint32_t total, uint16_t first, uint8_t count,
                        const int32_t *addresses);
void encodeGap(uint8_t *body, int64_t firstStamp, int64_t lastStamp, uint32_t dropped);
void encodeEnd(uint8_t *body, int64_t stamp, uint32_t dropped, uint32_t posesDropped = 0);

// One pose of a pose record: millimetres and degrees in the simulator's arena frame.
struct Pose {
  int32_t address;
  float xMm, yMm, headingDeg;
  uint32_t ageMicros; // how long before the record's stamp the pose was measured
};
// `count` poses (1 to pose_record::kPosesPerRecord) of type TrackedPoses or TruePoses.
void encodePoses(uint8_t *body, RecordType type, int64_t stamp, const Pose *poses, uint8_t count);
Pose decodePose(const uint8_t *body, size_t n);
void encodeCommandTimeout(uint8_t *body, int64_t stamp, uint32_t index, int32_t address);

void putF32(uint8_t *at, float v);
float getF32(const uint8_t *at);

} // namespace morvik::recording
