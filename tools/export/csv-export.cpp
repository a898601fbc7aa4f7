/*
 * Turns a recording into CSV rows and a set of counts, then prints those counts as a short report.
 * exportRecording pulls events from the Reader one by one, updates the Summary and hands the event
 * to the writer of its row type; with a null csv it only counts. Each row writer must put out as
 * many commas as the heading from csvColumns, so a new column means a change in all of them.
 * printSummary needs the Summary together with the same Reader, after that has been read to its
 * end.
 */
#include "csv-export.h"

#include <array>
#include <cstdarg>
#include <ctime>
#include <optional>

#include "morvik-lib/reply-decoder.h"
#include "reply-columns.h"

namespace morvik::recording {

namespace {

constexpr int kSlots = MORVIK_ROBOTS_PER_PACKET;
constexpr int kReplySlotBytes = 16;

// printf into the CSV; checked as printf is, by the compiler, at every call.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
bool row(std::FILE *out, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const int written = std::vfprintf(out, fmt, args);
  va_end(args);
  return written >= 0;
}

// The columns after the fields: send_result, receive_result, received_bytes, dropped, command.
bool writeCommandRow(std::FILE *out, const Event &e, int64_t time) {
  // Every row has kReplyFieldCount + 10 commas. Here five come first and leave the kind column
  // open; the loop's first comma closes it, and the last field is closed by the comma that starts
  // the next format.
  bool ok = row(out, "command,%lld,%u,%d,,", static_cast<long long>(time), e.exchangeNumber, e.group);
  for (int f = 0; f < kReplyFieldCount; ++f) {
    ok = ok && std::fputc(',', out) != EOF;
  }
  ok = ok && row(out, ",%d,%d,%u,,", e.sendResult, e.receiveResult, static_cast<unsigned>(e.receivedBytes));
  for (uint8_t b : e.command) {
    ok = ok && row(out, "%02x", b);
  }
  return ok && std::fputc('\n', out) != EOF;
}

// Fields the decoder does not report stay nullopt and become empty cells, which keeps a value of 0
// apart from no value. The values are collected by field first, because cells have to come in
// column order whatever order the decoder calls in.
bool writeReplyRow(std::FILE *out, const Event &e, int64_t time, int32_t address, const uint8_t *slot) {
  std::array<std::optional<int32_t>, kReplyFieldCount> values{};
  decodeReplyFields(slot,
                    [&](ReplyField field, int32_t value) { values[static_cast<size_t>(field)] = value; });
  bool ok = row(out, "reply,%lld,%u,%d,%d,%u,", static_cast<long long>(time), e.exchangeNumber, e.group,
                address, static_cast<unsigned>(slot[0]));
  for (const auto &v : values) {
    ok = ok && (v ? row(out, "%d,", *v) : std::fputc(',', out) != EOF);
  }
  return ok && row(out, ",,,,\n");
}

// exchange, group, address and kind stay empty, as do the reply fields; the count lands under
// dropped, the last column but one.
bool writeGapRow(std::FILE *out, const Event &e, int64_t time) {
  bool ok = row(out, "gap,%lld,,,,,", static_cast<long long>(time));
  for (int f = 0; f < kReplyFieldCount; ++f) {
    ok = ok && std::fputc(',', out) != EOF;
  }
  return ok && row(out, ",,,%u,\n", e.dropped);
}

bool writeTimeoutRow(std::FILE *out, const Event &e, int64_t time) {
  bool ok = row(out, "timeout,%lld,,,%d,,", static_cast<long long>(time), e.address);
  for (int f = 0; f < kReplyFieldCount; ++f) {
    ok = ok && std::fputc(',', out) != EOF;
  }
  return ok && row(out, ",,,,\n");
}

// Splits micros into whole seconds for the calendar and a rest for the fraction: 1'500'007 gives
// second 1 and .500007. The zero padding matters, as 7 us would otherwise read as .7.
std::string utcTime(int64_t micros) {
  const std::time_t seconds = static_cast<std::time_t>(micros / 1'000'000);
  std::tm tm{};
#ifdef _WIN32
  gmtime_s(&tm, &seconds);
#else
  gmtime_r(&seconds, &tm);
#endif
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%06lld UTC", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<long long>(micros % 1'000'000));
  return text;
}

} // namespace

// Built on the first call and kept from then on, so the reference stays valid. kReplyColumns has
// to follow the order of ReplyField, because writeReplyRow places values by the field's number.
const std::vector<std::string> &csvColumns() {
  static const std::vector<std::string> columns = [] {
    std::vector<std::string> c = {"row", "time_us", "exchange", "group", "address", "kind"};
    c.insert(c.end(), kReplyColumns.begin(), kReplyColumns.end());
    c.insert(c.end(), {"send_result", "receive_result", "received_bytes", "dropped", "command"});
    return c;
  }();
  return columns;
}

// The reader must be open and not yet read. ok latches the first failed write: later rows are
// skipped, yet counting goes on, so that the Summary still covers the whole recording.
Summary exportRecording(Reader &reader, std::FILE *csv) {
  Summary s;
  bool ok = true;
  if (csv != nullptr) {
    const auto &columns = csvColumns();
    for (size_t n = 0; n < columns.size(); ++n) {
      ok = ok && row(csv, n + 1 < columns.size() ? "%s," : "%s\n", columns[n].c_str());
    }
  }
  const int64_t start = reader.header().monoStartMicros;
  Event e;
  while (reader.next(e)) {
    const int64_t time = e.stamp - start;
    switch (e.type) {
    case RecordType::Exchange: {
      if (s.exchanges == 0) {
        s.firstStamp = e.stamp;
      }
      s.lastStamp = e.stamp;
      ++s.exchanges;
      s.failedSends += e.sendResult < 0 ? 1 : 0;
      s.failedReceives += e.receiveResult < 0 ? 1 : 0;
      ok = ok && (csv == nullptr || writeCommandRow(csv, e, time));
      // Asked anew for each exchange, because a registration record in between can change which
      // robot a slot belongs to.
      const auto &registered = reader.registered();
      for (int k = 0; k < kSlots; ++k) {
        // Robots fill the groups in registration order: with four slots to a group, slot 1 of
        // group 2 is index 9.
        const size_t index = static_cast<size_t>(kSlots * e.group + k);
        // Slots beyond the registered robots belong to nobody a getter can name.
        if ((e.decodedSlots & (1u << k)) == 0 || index >= registered.size()) {
          continue;
        }
        ++s.replyRows;
        ok = ok && (csv == nullptr ||
                    writeReplyRow(csv, e, time, registered[index], e.reply.data() + kReplySlotBytes * k));
      }
      break;
    }
    case RecordType::Registration:
      ++s.registrations;
      break;
    case RecordType::Gap:
      ++s.gaps;
      s.dropped += e.dropped;
      ok = ok && (csv == nullptr || writeGapRow(csv, e, time));
      break;
    case RecordType::End:
      // The end mark carries this figure, so a recording without one leaves it at 0.
      s.posesDropped = e.posesDropped;
      break;
    case RecordType::TrackedPoses:
      s.trackedPoses += e.poses.size();
      break;
    case RecordType::TruePoses:
      s.truePoses += e.poses.size();
      break;
    case RecordType::CommandTimeout:
      ++s.timeouts;
      ok = ok && (csv == nullptr || writeTimeoutRow(csv, e, time));
      break;
    }
  }
  // Buffered rows can fail as late as the flush, so ok alone would miss a disk that fills up at
  // the end.
  s.writeFailed = !ok || (csv != nullptr && std::fflush(csv) != 0);
  return s;
}

void printSummary(std::FILE *out, const std::string &path, const Reader &reader, const Summary &s) {
  const Header &h = reader.header();
  if (!h.complete) {
    std::fprintf(out, "%s: morvik-link recording cut inside its header (%llu bytes): nothing recorded\n",
                 path.c_str(), static_cast<unsigned long long>(reader.tornBytes()));
    return;
  }
  std::fprintf(out, "%s: morvik-link recording, format %u\n", path.c_str(), h.version);
  if (h.simulatedTime) {
    std::fprintf(out, "  started        in simulated time (no time of day), at %.6f s\n",
                 static_cast<double>(h.monoStartMicros) / 1e6);
  } else {
    std::fprintf(out, "  started        %s\n", utcTime(h.wallStartMicros).c_str());
  }
  std::fprintf(out, "  robots         %zu registered at the start", h.addresses.size());
  for (size_t i = 0; i < h.addresses.size() && i < 12; ++i) {
    std::fprintf(out, "%s%d", i == 0 ? ": " : " ", h.addresses[i]);
  }
  std::fprintf(out, "%s\n", h.addresses.size() > 12 ? " ..." : "");
  // The span runs from the first to the last exchange: 150,000 exchanges 4 ms apart give 599.996
  // s, and a single one gives 0.
  std::fprintf(
      out, "  exchanges      %llu over %.3f s, %llu failed sends, %llu failed receives\n",
      static_cast<unsigned long long>(s.exchanges), static_cast<double>(s.lastStamp - s.firstStamp) / 1e6,
      static_cast<unsigned long long>(s.failedSends), static_cast<unsigned long long>(s.failedReceives));
  std::fprintf(out, "  replies        %llu with data from registered robots\n",
               static_cast<unsigned long long>(s.replyRows));
  std::fprintf(out, "  registrations  %llu changes\n", static_cast<unsigned long long>(s.registrations));
  std::fprintf(out, "  gaps           %llu (%llu exchanges dropped)\n",
               static_cast<unsigned long long>(s.gaps), static_cast<unsigned long long>(s.dropped));
  if (s.timeouts > 0) {
    std::fprintf(out, "  timeouts       %llu robots stopped by the command timeout\n",
                 static_cast<unsigned long long>(s.timeouts));
  }
  // Dropped poses alone bring up this line too, so a loss shows even when no pose was recorded.
  if (s.trackedPoses > 0 || s.posesDropped > 0) {
    std::fprintf(out, "  tracked poses  %llu (%llu dropped)\n", static_cast<unsigned long long>(s.trackedPoses),
                 static_cast<unsigned long long>(s.posesDropped));
  }
  if (s.truePoses > 0) {
    std::fprintf(out, "  true poses     %llu (simulator)\n", static_cast<unsigned long long>(s.truePoses));
  }
  if (reader.damagedRecords() > 0) {
    std::fprintf(out, "  damaged        %llu records skipped (checksum, range or order)\n",
                 static_cast<unsigned long long>(reader.damagedRecords()));
  }
  if (reader.sawEnd()) {
    std::fprintf(out, "  end            closed by stopRecording\n");
  } else {
    std::fprintf(
        out, "  end            no end mark (the recording was cut); %llu bytes of a torn record ignored\n",
        static_cast<unsigned long long>(reader.tornBytes()));
  }
}

} // namespace morvik::recording
