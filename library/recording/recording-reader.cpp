#include "recording-reader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <utility>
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
    error = path + ": not a morvik-link recording (unknown header)";
    return false;
  }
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
  if (crc32(bytes, size - 4) != getU32(bytes + size - 4)) {
    error = path + ": damaged recording header (checksum)";
    return false;
  }
  header_.simulatedTime = (getU16(bytes + header::kFlagsAt) & header::kFlagSimulatedTime) != 0;
  header_.wallStartMicros = getI64(bytes + header::kWallStartAt);
  header_.monoStartMicros = getI64(bytes + header::kMonoStartAt);
  // The monotonic clock counts from the boot, and every time of day must fit in nanoseconds.
  // A monotonic start beyond the latest time either would leave no room for the stamps after it.
  if (header_.monoStartMicros < 0 || header_.monoStartMicros > kLatestMicros || header_.wallStartMicros < 0 ||
      header_.wallStartMicros > kLatestMicros) {
    error = path + ": damaged recording header (times)";
    return false;
  }
  lastStamp_ = header_.monoStartMicros;
  for (uint32_t i = 0; i < robots; ++i) {
    header_.addresses.push_back(getI32(bytes + header::kAddressesAt + 4 * i));
  }
  header_.complete = true;
  registered_ = header_.addresses;
  return true;
}

namespace {

// The packet groups that `robots` registered robots fill; a group beyond them was never exchanged
// (with none registered the thread still serves group 0).
uint32_t groupsFor(size_t robots) {
  return robots == 0 ? 1 : static_cast<uint32_t>(MORVIK_PACKET_GROUPS(robots));
}

bool isTransferResult(int32_t result) {
  return result <= 0 && result >= kLowestTransferResult;
}

// Exchange numbers count on by one per exchange and wrap at 2^32: `number` comes after `last`
// when it lies less than half the number circle ahead.
bool comesAfter(uint32_t number, uint32_t last) {
  const uint32_t ahead = number - last;
  return ahead != 0 && ahead < 0x80000000u;
}

} // namespace

bool Reader::stampInRange(int64_t stamp) const {
  // Both are checked before the subtraction, so it cannot overflow.
  return stamp >= lastStamp_ && stamp - header_.monoStartMicros <= kLatestMicros - header_.wallStartMicros;
}

// An unfinished registration is damaged once anything but its next part follows.
void Reader::dropPendingRegistration() {
  if (!pendingRegistration_.empty()) {
    ++damaged_;
    pendingRegistration_.clear();
  }
}

bool Reader::readExchange(const uint8_t *r, Event &event) {
  using namespace exchange_record;
  const uint32_t group = getU32(r + kGroupAt);
  // Writers before the in-flight rule put an exchange under way during a shrink right after the
  // registration: it served a group only the registration before had.
  servedPrevious_ = shrankJustNow_ && group >= groupsFor(registered_.size()) && group < groupsFor(previous_.size());
  const std::vector<int32_t> &robots = servedPrevious_ ? previous_ : registered_;
  event.decodedSlots = r[kDecodedSlotsAt];
  event.sendResult = getI32(r + kSendResultAt);
  event.receiveResult = getI32(r + kReceiveResultAt);
  event.receivedBytes = getU16(r + kReceivedBytesAt);
  event.exchangeNumber = getU32(r + kExchangeNumberAt);
  if (group >= groupsFor(robots.size()) || event.decodedSlots > 0x0F ||
      event.receivedBytes > kPacketBytes || !isTransferResult(event.sendResult) ||
      !isTransferResult(event.receiveResult) ||
      (haveExchange_ && !comesAfter(event.exchangeNumber, lastExchangeNumber_))) {
    return false;
  }
  event.group = static_cast<int32_t>(group);
  std::memcpy(event.command.data(), r + kCommandAt, kPacketBytes);
  std::memcpy(event.reply.data(), r + kReplyAt, kPacketBytes);
  haveExchange_ = true;
  lastExchangeNumber_ = event.exchangeNumber;
  gapSinceExchange_ = false;
  return true;
}

// A registration of more than 32 robots spans consecutive records, first index 0 first. false:
// the record is damaged; `complete` says whether the registration is whole with this record.
bool Reader::readRegistration(const uint8_t *r, bool &complete) {
  using namespace registration_record;
  const uint32_t total = getU32(r + kTotalAt);
  const size_t first = getU16(r + kFirstIndexAt);
  const size_t here = r[kAddressesHereAt];
  if (first == 0) {
    dropPendingRegistration();
  }
  if (total > kHeaderMaxAddresses || first > total || first != pendingRegistration_.size() ||
      here != std::min<size_t>(kAddressesPerRecord, total - first)) {
    pendingRegistration_.clear();
    return false;
  }
  for (size_t n = 0; n < here; ++n) {
    pendingRegistration_.push_back(getI32(r + kAddressesAt + 4 * n));
  }
  complete = pendingRegistration_.size() == total;
  if (!complete) {
    return true;
  }
  // The recorder writes a registration only when it changed: the same robots again is a repeat.
  const bool repeated = pendingRegistration_ == registered_;
  if (!repeated) {
    shrankJustNow_ = groupsFor(pendingRegistration_.size()) < groupsFor(registered_.size());
    previous_ = std::move(registered_);
    registered_ = pendingRegistration_;
  }
  pendingRegistration_.clear();
  return !repeated;
}

bool Reader::readPoses(const uint8_t *r, Event &event) {
  using namespace pose_record;
  const size_t here = r[kPosesHereAt];
  if (here == 0 || here > kPosesPerRecord) {
    return false;
  }
  const auto inRange = [](float v) { return std::isfinite(v) && std::fabs(v) <= kLargestValue; };
  for (size_t n = 0; n < here; ++n) {
    const Pose p = decodePose(r, n);
    if (p.address < 0 || !inRange(p.xMm) || !inRange(p.yMm) || !inRange(p.headingDeg)) {
      return false;
    }
    event.poses.push_back(p);
  }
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
      torn_ = got; // the torn last record, if any
      return false;
    }
    // The shrink's in-flight exchange can only be the record right after it.
    const bool shrank = std::exchange(shrankJustNow_, false);
    servedPrevious_ = false;
    if (crc32(r, kRecordBodySize) != getU32(r + kRecordBodySize)) {
      ++damaged_;
      pendingRegistration_.clear();
      continue;
    }
    event = Event{};
    const uint8_t type = r[record::kTypeAt];
    if (type < static_cast<uint8_t>(RecordType::Exchange) || type > kLastRecordType) {
      continue; // a record type of a later writer: skip it
    }
    event.type = static_cast<RecordType>(type);
    event.stamp = getI64(r + record::kStampAt);
    if (event.type != RecordType::Registration) {
      dropPendingRegistration();
    }
    bool good = stampInRange(event.stamp);
    bool complete = true;
    switch (event.type) {
    case RecordType::Exchange:
      shrankJustNow_ = shrank;
      good = good && readExchange(r, event);
      shrankJustNow_ = false;
      break;
    case RecordType::Registration:
      if (good) {
        good = readRegistration(r, complete);
      } else {
        pendingRegistration_.clear();
      }
      event.registered = registered_;
      break;
    case RecordType::Gap:
      event.dropped = getU32(r + gap_record::kDroppedAt);
      event.lastDroppedStamp = getI64(r + gap_record::kLastStampAt);
      // One gap at most between two exchanges: the next exchange goes in right after it.
      good = good && event.dropped > 0 && !gapSinceExchange_ && event.lastDroppedStamp >= event.stamp &&
             stampInRange(event.lastDroppedStamp);
      gapSinceExchange_ = gapSinceExchange_ || good;
      break;
    case RecordType::End:
      event.dropped = getU32(r + end_record::kDroppedAt);
      event.posesDropped = getU32(r + end_record::kPosesDroppedAt);
      sawEnd_ = good;
      break;
    case RecordType::TrackedPoses:
    case RecordType::TruePoses:
      good = good && readPoses(r, event);
      break;
    case RecordType::CommandTimeout:
      event.robotIndex = getU32(r + timeout_record::kIndexAt);
      event.address = getI32(r + timeout_record::kAddressAt);
      good = good && event.robotIndex < kHeaderMaxAddresses;
      break;
    }
    if (!good) {
      ++damaged_;
      continue;
    }
    lastStamp_ = event.type == RecordType::Gap ? event.lastDroppedStamp : event.stamp;
    if (complete) {
      return true;
    }
  }
  return false;
}

} // namespace morvik::recording
