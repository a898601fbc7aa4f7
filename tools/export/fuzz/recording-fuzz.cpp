// libFuzzer target: the readers of recordings on files whose checksums are right, so that the
// fuzzer reaches every field check instead of stopping at the CRC. The input is a recording; the
// header's and every record's CRC are set to match (except where a record's stored CRC ends in
// 0x5A, to keep damaged records too). The reader, the CSV export and the MCAP export run on it, and
// what the reader hands out must keep the rules the exports rely on: no UB on the way (UBSan),
// exchange numbers always after the last, stamps never going back, groups within the robots.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "csv-export.h"
#include "mcap-export.h"
#include "recording-reader.h"

using namespace morvik::recording;

namespace {

void fail(const char *what) {
  std::fprintf(stderr, "recording fuzz: %s\n", what);
  std::abort();
}

std::vector<uint8_t> withChecksums(const uint8_t *data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  size_t at = 0;
  if (size >= kHeaderFixedSize) {
    const uint32_t robots = getU32(bytes.data() + header::kRobotCountAt);
    if (robots <= kHeaderMaxAddresses && size >= headerSize(robots)) {
      at = headerSize(robots);
      putU32(bytes.data() + at - 4, crc32(bytes.data(), at - 4));
    }
  }
  for (; at != 0 && at + kRecordSize <= size; at += kRecordSize) {
    if (bytes[at + kRecordBodySize] != 0x5A) {
      putU32(bytes.data() + at + kRecordBodySize, crc32(bytes.data() + at, kRecordBodySize));
    }
  }
  return bytes;
}

bool open(Reader &reader, std::vector<uint8_t> &bytes) {
  std::FILE *in = fmemopen(bytes.data(), bytes.size(), "rb");
  if (in == nullptr) {
    return false;
  }
  std::string error;
  return reader.open(in, "fuzz", error);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) {
    return 0;
  }
  std::vector<uint8_t> bytes = withChecksums(data, size);

  // What the reader hands out.
  Reader reader;
  if (!open(reader, bytes)) {
    return 0;
  }
  Event e;
  bool haveExchange = false;
  uint32_t lastNumber = 0;
  int64_t lastStamp = reader.header().monoStartMicros;
  while (reader.next(e)) {
    if (e.stamp < lastStamp) {
      fail("a stamp went back");
    }
    lastStamp = e.type == RecordType::Gap ? e.lastDroppedStamp : e.stamp;
    if (e.type == RecordType::Exchange) {
      const uint32_t ahead = e.exchangeNumber - lastNumber;
      if (haveExchange && (ahead == 0 || ahead >= 0x80000000u)) {
        fail("an exchange number repeated or went back");
      }
      haveExchange = true;
      lastNumber = e.exchangeNumber;
      const size_t robots = reader.registered().size();
      if (e.group < 0 || static_cast<size_t>(e.group) >= (robots == 0 ? 1 : MORVIK_PACKET_GROUPS(robots))) {
        fail("a group beyond the registered robots");
      }
    }
    for (const auto &p : e.poses) {
      if (p.address < 0 || !(std::fabs(p.xMm) <= pose_record::kLargestValue) ||
          !(std::fabs(p.yMm) <= pose_record::kLargestValue) ||
          !(std::fabs(p.headingDeg) <= pose_record::kLargestValue)) {
        fail("a pose out of range");
      }
    }
    if (e.type == RecordType::CommandTimeout && e.robotIndex >= kHeaderMaxAddresses) {
      fail("a timed-out robot beyond the robot count");
    }
  }

  // Both exports, into memory.
  for (int pass = 0; pass < 2; ++pass) {
    Reader again;
    if (!open(again, bytes)) {
      return 0;
    }
    char *text = nullptr;
    size_t length = 0;
    std::FILE *out = open_memstream(&text, &length);
    if (out == nullptr) {
      return 0;
    }
    if (pass == 0) {
      exportRecording(again, out);
    } else {
      exportMcap(again, out);
    }
    std::fclose(out);
    std::free(text);
  }
  return 0;
}
