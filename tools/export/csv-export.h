// A recording as one CSV table, in the order of the file: for each exchange a command row, then a
// reply row for each registered robot whose reply slot carried data (decoded by the library's own
// reply decoder, columns named after the getters); a row for each gap of dropped exchanges and
// for each robot the command timeout stopped.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "recording-reader.h"

namespace morvik::recording {

// The CSV columns, in order.
const std::vector<std::string> &csvColumns();

struct Summary {
  uint64_t exchanges = 0, failedSends = 0, failedReceives = 0, replyRows = 0;
  uint64_t registrations = 0, gaps = 0, dropped = 0;
  uint64_t timeouts = 0, trackedPoses = 0, truePoses = 0, posesDropped = 0;
  int64_t firstStamp = 0, lastStamp = 0; // of the exchanges
  bool writeFailed = false;
};

// Reads the whole recording; writes the CSV to `csv` unless it is null.
Summary exportRecording(Reader &reader, std::FILE *csv);

// A few lines about the file and what it holds.
void printSummary(std::FILE *out, const std::string &path, const Reader &reader, const Summary &summary);

} // namespace morvik::recording
