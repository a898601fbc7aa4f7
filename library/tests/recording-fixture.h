// Helpers for tests of recordings: file names, reading a recording back whole, and the public
// getters' values for each reply field.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "morvik-lib/reply-decoder.h"
#include "recording-reader.h"

namespace morvik::testing {

// A file name in the test's temporary folder, unique to this process; removed by the caller.
std::string tempRecordingPath(const std::string &name);

// The bytes in lower-case hex, two digits a byte.
std::string hex(const uint8_t *bytes, size_t size);

struct ReadBack {
  bool opened = false;
  std::string error;
  recording::Header header;
  std::vector<recording::Event> events;
  uint64_t tornBytes = 0, damagedRecords = 0;
  bool sawEnd = false;
  std::vector<recording::Event> exchanges() const;
};
ReadBack readRecording(const std::string &path);
// The same from bytes in memory (a file of those bytes, without the file).
ReadBack readRecording(const std::vector<uint8_t> &bytes, size_t size, const std::string &name);

std::vector<uint8_t> fileBytes(const std::string &path);
void writeFile(const std::string &path, const uint8_t *bytes, size_t size);

// What the robot's getter for `field` returns now.
int32_t getterValue(int32_t address, ReplyField field);
using Snapshot = std::array<int32_t, kReplyFieldCount>;
Snapshot snapshot(int32_t address);

} // namespace morvik::testing
