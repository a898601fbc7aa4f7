/*
 * Lets tests write, cut and read back recordings, and compare them with the values the public
 * getters return. Both readRecording overloads open a recording::Reader and pass it to readAll,
 * which drains it into one ReadBack that tests can inspect after the reader is gone. On the live
 * side, snapshot calls getterValue for each reply field and stores the results by field number, so
 * a decoded field can be looked up directly.
 */
#include "recording-fixture.h"

#include <morvik-link.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace morvik::testing {

std::string tempRecordingPath(const std::string &name) {
  return ::testing::TempDir() + "morvik-" + std::to_string(::getpid()) + "-" + name;
}

std::string hex(const uint8_t *bytes, size_t size) {
  std::string out;
  // Two digits and the terminating null need three bytes; 0x0a becomes "0a", so the text is always
  // twice as long as the input.
  char b[4];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(b, sizeof b, "%02x", bytes[i]);
    out += b;
  }
  return out;
}

std::vector<recording::Event> ReadBack::exchanges() const {
  std::vector<recording::Event> out;
  for (const auto &e : events) {
    if (e.type == recording::RecordType::Exchange) {
      out.push_back(e);
    }
  }
  return out;
}

namespace {

// A recording that did not open is returned as it came, with its error text and no events.
ReadBack readAll(recording::Reader &reader, ReadBack back) {
  if (!back.opened) {
    return back;
  }
  back.header = reader.header();
  recording::Event e;
  while (reader.next(e)) {
    back.events.push_back(e);
  }
  // Asked for only once next() has returned false, so that they cover the whole input.
  back.tornBytes = reader.tornBytes();
  back.damagedRecords = reader.damagedRecords();
  back.sawEnd = reader.sawEnd();
  return back;
}

} // namespace

ReadBack readRecording(const std::string &path) {
  ReadBack back;
  recording::Reader reader;
  back.opened = reader.open(path, back.error);
  return readAll(reader, std::move(back));
}

// size may be smaller than bytes.size(), which is how a test cuts a recording at any byte, but
// must not exceed it.
ReadBack readRecording(const std::vector<uint8_t> &bytes, size_t size, const std::string &name) {
  ReadBack back;
  // A stream of zero bytes still needs a buffer to point at.
  static uint8_t none[1];
  std::FILE *stream = ::fmemopen(size > 0 ? const_cast<uint8_t *>(bytes.data()) : none, size, "rb");
  if (stream == nullptr) {
    back.error = "fmemopen failed";
    return back;
  }
  recording::Reader reader;
  back.opened = reader.open(stream, name, back.error);
  return readAll(reader, std::move(back));
}

// A file that cannot be opened gives an empty vector, just like an empty file.
std::vector<uint8_t> fileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Returns void because ASSERT_ macros need it; a failure ends this function, not the calling test.
void writeFile(const std::string &path, const uint8_t *bytes, size_t size) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  if (size > 0) {
    ASSERT_EQ(std::fwrite(bytes, 1, size, f), size);
  }
  std::fclose(f);
}

int32_t getterValue(int32_t address, ReplyField field) {
  const int f = static_cast<int>(field);
  // The range checks rely on the enum's order: each group is contiguous and the groups are tested
  // in ascending order. ProximityAmbient0 + 3 fails the first check, passes the second and reads
  // index 3.
  if (field <= ReplyField::Proximity7) {
    return getProximity(address, f - static_cast<int>(ReplyField::Proximity0));
  }
  if (field <= ReplyField::ProximityAmbient7) {
    return getProximityAmbient(address, f - static_cast<int>(ReplyField::ProximityAmbient0));
  }
  if (field <= ReplyField::Ground3) {
    return getGround(address, f - static_cast<int>(ReplyField::Ground0));
  }
  if (field <= ReplyField::GroundAmbient3) {
    return getGroundAmbient(address, f - static_cast<int>(ReplyField::GroundAmbient0));
  }
  switch (field) {
  case ReplyField::AccX:
    return getAccX(address);
  case ReplyField::AccY:
    return getAccY(address);
  case ReplyField::AccZ:
    return getAccZ(address);
  case ReplyField::BatteryAdc:
    return getBatteryAdc(address);
  case ReplyField::Selector:
    return getSelector(address);
  case ReplyField::TvRemoteCommand:
    return getTVRemoteCommand(address);
  case ReplyField::FlagRX:
    return getFlagRX(address);
  case ReplyField::LeftMotSteps:
    return getLeftMotSteps(address);
  case ReplyField::RightMotSteps:
    return getRightMotSteps(address);
  case ReplyField::OdomTheta:
    return getOdomTheta(address);
  case ReplyField::OdomXpos:
    return getOdomXpos(address);
  case ReplyField::OdomYpos:
    return getOdomYpos(address);
  // A field without a getter fails the test instead of passing unnoticed as 0.
  default:
    ADD_FAILURE() << "no getter for field " << f;
    return 0;
  }
}

// The getters are called one after another, so the values belong together only if no exchange
// completes meanwhile.
Snapshot snapshot(int32_t address) {
  Snapshot s{};
  for (int f = 0; f < kReplyFieldCount; ++f) {
    s[static_cast<size_t>(f)] = getterValue(address, static_cast<ReplyField>(f));
  }
  return s;
}

} // namespace morvik::testing
