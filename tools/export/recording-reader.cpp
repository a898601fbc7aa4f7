/*
 * Reads a recording front to back: open() checks the header, then each next() delivers one event
 * until the end mark or the end of the file. A file cut short still opens and reads as far as it
 * goes, with the leftover bytes counted in torn_. Records with a wrong checksum are counted and
 * skipped. A registration spread over several records is gathered first and comes out as one
 * event.
 */
#include "recording-reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace morvik::recording {

Reader::~Reader() {
  if (file_ != nullptr) {
    std::fclose(file_);
  }
}

bool Reader::open(const std::string &path, std::string &error) {
  std::FILE *stream = std::fopen(path.c_str(), "rb");
  if (stream == nullptr) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  return open(stream, path, error);
}

// Takes over `stream` at once, so the destructor closes it even when this returns false. A header
// cut short returns true but leaves header_.complete false, and next() then delivers nothing.
bool Reader::open(std::FILE *stream, const std::string &path, std::string &error) {
  file_ = stream;
  uint8_t bytes[kHeaderMaxSize];
  const size_t got = std::fread(bytes, 1, kHeaderFixedSize, file_);
  // A path that opens but cannot be read (a directory, an I/O error) is no recording cut short.
  if (got < kHeaderFixedSize && std::ferror(file_)) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  // A file cut inside its header is a recording that never got further, as long as what is there
  // is the beginning of our header.
  if (std::memcmp(bytes, kMagic, std::min(got, sizeof kMagic)) != 0) {
    // Only the bytes that were read are compared, so an empty file is not refused here and ends
    // below as a torn header of 0 bytes.
    error = path + ": not a morvik-link recording (unknown header)";
    return false;
  }
  // Checked as soon as its two bytes are present, even in a cut header, so that another version is
  // reported as such and not as wrong sizes or a bad checksum.
  if (got >= header::kVersionAt + 2) {
    const uint16_t version = getU16(bytes + header::kVersionAt);
    if (version != kFormatVersion) {
      error = path + ": recording format version " + std::to_string(version) +
              ", this reader knows version " + std::to_string(kFormatVersion);
      return false;
    }
    header_.version = version;
  }
  if (got < kHeaderFixedSize) {
    torn_ = got;
    return true;
  }
  const uint32_t robots = getU32(bytes + header::kRobotCountAt);
  // The robot count decides how much the next fread puts into `bytes`, so it is bounded before it
  // is used.
  if (robots > kHeaderMaxAddresses || getU16(bytes + header::kHeaderSizeAt) != headerSize(robots) ||
      getU16(bytes + header::kRecordSizeAt) != kRecordSize) {
    error = path + ": damaged recording header (sizes)";
    return false;
  }
  const size_t size = headerSize(robots);
  const size_t rest = std::fread(bytes + kHeaderFixedSize, 1, size - kHeaderFixedSize, file_);
  if (rest < size - kHeaderFixedSize && std::ferror(file_)) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  if (rest < size - kHeaderFixedSize) {
    torn_ = kHeaderFixedSize + rest;
    return true;
  }
  // The last four bytes hold the CRC of everything before them; times and addresses are taken over
  // only once it matches.
  if (crc32(bytes, size - 4) != getU32(bytes + size - 4)) {
    error = path + ": damaged recording header (checksum)";
    return false;
  }
  header_.wallStartMicros = getI64(bytes + header::kWallStartAt);
  header_.monoStartMicros = getI64(bytes + header::kMonoStartAt);
  for (uint32_t i = 0; i < robots; ++i) {
    header_.addresses.push_back(getI32(bytes + header::kAddressesAt + 4 * i));
  }
  header_.complete = true;
  // The header's robots count as registered until a Registration event replaces them.
  registered_ = header_.addresses;
  return true;
}

bool Reader::next(Event &event) {
  if (file_ == nullptr || !header_.complete) {
    return false;
  }
  uint8_t r[kRecordSize];
  while (!sawEnd_) {
    const size_t got = std::fread(r, 1, kRecordSize, file_);
    if (got < kRecordSize) {
      // A file that ends exactly between two records gives 0 here; sawEnd_ then still tells that
      // the end mark was not reached.
      torn_ = got; // the torn last record, if any
      return false;
    }
    if (crc32(r, kRecordBodySize) != getU32(r + kRecordBodySize)) {
      ++damaged_;
      // The damaged record may have been part of a registration, so the addresses gathered so far
      // are dropped. A later part of that list then fails the check of its first index and counts
      // as damaged too.
      pendingRegistration_.clear();
      continue;
    }
    event = Event{};
    event.type = static_cast<RecordType>(r[record::kTypeAt]);
    event.stamp = getI64(r + record::kStampAt);
    // One field with a meaning per type: the group, the length of the whole robot list, or the
    // number of dropped records.
    const uint32_t count = getU32(r + record::kCountAt);
    switch (event.type) {
    case RecordType::Exchange:
      event.group = static_cast<int32_t>(count);
      event.decodedSlots = r[record::kSmallAt];
      event.sendResult = getI32(r + record::kSendResultAt);
      event.receiveResult = getI32(r + record::kReceiveResultAt);
      event.receivedBytes = getU16(r + record::kIndexAt);
      event.exchangeNumber = getU32(r + record::kExchangeNumberAt);
      std::memcpy(event.command.data(), r + record::kCommandAt, kPacketBytes);
      std::memcpy(event.reply.data(), r + record::kReplyAt, kPacketBytes);
      return true;
    case RecordType::Registration: {
      // A registration of more than 32 robots spans consecutive records, first index 0 first.
      const size_t first = getU16(r + record::kIndexAt);
      const size_t here = r[record::kSmallAt];
      if (first == 0) {
        pendingRegistration_.clear();
      }
      // Each part has to continue exactly where the last one ended. For 40 robots the first record
      // brings indexes 0 to 31, and the second has to start at 32 and bring 8; a repeated second
      // part finds nothing pending and is refused.
      if (count > kHeaderMaxAddresses || here > record::kAddressesPerRecord || first + here > count ||
          first != pendingRegistration_.size()) {
        pendingRegistration_.clear();
        ++damaged_;
        continue;
      }
      for (size_t n = 0; n < here; ++n) {
        pendingRegistration_.push_back(getI32(r + record::kAddressesAt + 4 * n));
      }
      if (pendingRegistration_.size() < count) {
        continue;
      }
      registered_ = pendingRegistration_;
      pendingRegistration_.clear();
      event.registered = registered_;
      return true;
    }
    case RecordType::Gap:
      event.dropped = count;
      event.lastDroppedStamp = getI64(r + record::kLastDroppedStampAt);
      return true;
    case RecordType::End:
      event.dropped = count;
      // Ends the loop for all later calls, so anything after the end mark is not read.
      sawEnd_ = true;
      return true;
    default:
      // Its checksum was right, so it does not count as damaged.
      continue; // a record type of a later writer: skip it
    }
  }
  return false;
}

} // namespace morvik::recording
