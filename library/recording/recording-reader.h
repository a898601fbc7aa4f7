// Reads a recording written by startRecording(): checks the header, then yields the records one by
// one. A torn last record (a file cut by a power failure or kill -9) is ignored; a damaged record
// (its checksum fails, a field lies outside its range, or it repeats or goes back in the file) is
// skipped and counted, never reported as an error: the rest of the file is good.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "morvik-lib/recording-format.h"

namespace morvik::recording {

struct Header {
  uint16_t version = 0;
  int64_t wallStartMicros = 0; // microseconds since 1970-01-01 UTC
  int64_t monoStartMicros = 0; // the clock of the record stamps
  bool simulatedTime = false;  // stamps in simulated time; no wall-clock start (it reads 0)
  std::vector<int32_t> addresses;
  bool complete = false; // false: the file ends inside its header (nothing was recorded)
};

struct Event {
  RecordType type = RecordType::End;
  int64_t stamp = 0; // monotonic microseconds; a gap's first dropped exchange
  // Exchange
  uint32_t exchangeNumber = 0;
  int32_t group = 0;
  uint8_t decodedSlots = 0; // bit k: reply slot k was decoded into the table
  int32_t sendResult = 0, receiveResult = 0;
  uint16_t receivedBytes = 0; // of the reply packet
  std::array<uint8_t, kPacketBytes> command{}, reply{};
  // Registration: the robots registered from here on, by robot index
  std::vector<int32_t> registered;
  // Gap; End (exchanges dropped over the recording)
  uint32_t dropped = 0;
  int64_t lastDroppedStamp = 0;
  // End: tracked poses dropped over the recording
  uint32_t posesDropped = 0;
  // TrackedPoses, TruePoses: the poses of this moment (each aged from the stamp)
  std::vector<Pose> poses;
  // CommandTimeout: the robot stopped, and its index then
  int32_t address = 0;
  uint32_t robotIndex = 0;
};

class Reader {
public:
  Reader() = default;
  Reader(const Reader &) = delete;
  Reader &operator=(const Reader &) = delete;
  ~Reader();

  // Opens the file and reads its header. false with `error` set (one line, naming the file) when
  // it cannot be read or is not a recording this reader understands.
  bool open(const std::string &path, std::string &error);
  // The same on a stream already open for reading, which the reader then owns and closes; `name`
  // stands for the file in messages.
  bool open(std::FILE *stream, const std::string &name, std::string &error);

  const Header &header() const { return header_; }
  // The robots the latest event read belongs to (the header's before the first change): those
  // registered then, or for an exchange still under way when the registration shrank (files of
  // writers that put it after the change) those registered before.
  const std::vector<int32_t> &registered() const { return servedPrevious_ ? previous_ : registered_; }

  // The next event; false at the end of the file.
  bool next(Event &event);

  uint64_t damagedRecords() const { return damaged_; } // skipped: checksum, range or order
  uint64_t tornBytes() const { return torn_; }
  bool sawEnd() const { return sawEnd_; } // stopRecording() closed the file

private:
  bool stampInRange(int64_t stamp) const;
  void dropPendingRegistration();
  bool readExchange(const uint8_t *record, Event &event);
  bool readRegistration(const uint8_t *record, bool &complete);
  static bool readPoses(const uint8_t *record, Event &event);

  std::FILE *file_ = nullptr;
  Header header_;
  std::vector<int32_t> registered_;
  std::vector<int32_t> pendingRegistration_;
  std::vector<int32_t> previous_; // the registration before a shrink, while the next record may be its exchange
  bool shrankJustNow_ = false;
  bool servedPrevious_ = false;
  uint64_t damaged_ = 0;
  uint64_t torn_ = 0;
  bool sawEnd_ = false;
  // What the next record is checked against.
  int64_t lastStamp_ = 0;
  bool haveExchange_ = false;
  uint32_t lastExchangeNumber_ = 0;
  bool gapSinceExchange_ = false;
};

} // namespace morvik::recording
