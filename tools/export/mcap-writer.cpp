/*
 * Writes an MCAP file front to back without seeking, gathering records in memory and sending them
 * out as uncompressed chunks. The calls go start, then addSchema, addChannel and write as needed,
 * with each id added before it is used, and finish once at the end. Every byte passes through
 * emit, which keeps the file offset and the data checksum that the indexes and closing records
 * depend on. Schema and channel records are kept as well as written, because finish repeats them
 * in the summary.
 */
#include "mcap-writer.h"

#include "morvik-lib/recording-format.h"

namespace morvik::mcap {

namespace {

constexpr char kMagic[8] = {'\x89', 'M', 'C', 'A', 'P', '0', '\r', '\n'};

// The gaps in the numbering are record types of the format that this writer does not produce.
enum Op : uint8_t {
  kHeader = 0x01,
  kFooter = 0x02,
  kSchema = 0x03,
  kChannel = 0x04,
  kMessage = 0x05,
  kChunk = 0x06,
  kMessageIndex = 0x07,
  kChunkIndex = 0x08,
  kStatistics = 0x0B,
  kSummaryOffset = 0x0E,
  kDataEnd = 0x0F,
};

// Little-endian fields appended to a record's content.
struct Out {
  std::string bytes;
  void u8(uint8_t v) { bytes.push_back(static_cast<char>(v)); }
  void u16(uint16_t v) { le(v, 2); }
  void u32(uint32_t v) { le(v, 4); }
  void u64(uint64_t v) { le(v, 8); }
  // A 32-bit byte count, then the bytes. Maps and arrays have the same shape in MCAP, so callers
  // build their entries in a second Out and pass its bytes here.
  void str(std::string_view s) {
    u32(static_cast<uint32_t>(s.size()));
    bytes.append(s);
  }
  // Writes the low byte first whatever the host's byte order: 0x0102 in two bytes is 02 01.
  void le(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) {
      bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
  }
};

// A whole record: opcode, content length, content.
std::string record(Op op, const std::string &content) {
  Out r;
  r.u8(op);
  r.u64(content.size());
  r.bytes += content;
  return r.bytes;
}

uint32_t crc(uint32_t running, std::string_view bytes) {
  return recording::crc32Continue(running, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

} // namespace

Writer::Writer(std::FILE *out, std::string library, size_t chunkBytes)
    : out_(out), library_(std::move(library)), chunkBytes_(chunkBytes) {}

void Writer::emit(std::string_view bytes, bool dataSection) {
  // After the first failure nothing more is written and offset_ stands still; the callers carry
  // on, and the failure surfaces in the results of start and finish.
  if (failed_) {
    return;
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size()) {
    failed_ = true;
    return;
  }
  offset_ += bytes.size();
  // The data checksum runs from the first magic byte up to the DataEnd record, so DataEnd and all
  // that follows are emitted with false.
  if (dataSection) {
    dataCrc_ = crc(dataCrc_, bytes);
  }
}

bool Writer::start(std::string_view profile) {
  emit(std::string_view(kMagic, sizeof kMagic), true);
  Out h;
  h.str(profile);
  h.str(library_);
  emit(record(kHeader, h.bytes), true);
  return !failed_;
}

uint16_t Writer::addSchema(std::string_view name, std::string_view encoding, std::string_view data) {
  // Schema ids start at 1, because 0 means a channel without a schema in MCAP.
  const auto id = static_cast<uint16_t>(schemas_.size() + 1);
  Out s;
  s.u16(id);
  s.str(name);
  s.str(encoding);
  s.str(data);
  schemas_.push_back(record(kSchema, s.bytes));
  chunk_.records += schemas_.back();
  return id;
}

uint16_t Writer::addChannel(uint16_t schemaId, std::string_view topic, std::string_view messageEncoding,
                            const std::map<std::string, std::string> &metadata) {
  // Channel ids start at 0 and double as the index into channels_, which write and the statistics
  // rely on.
  const auto id = static_cast<uint16_t>(channels_.size());
  Out c;
  c.u16(id);
  c.u16(schemaId);
  c.str(topic);
  c.str(messageEncoding);
  Out map;
  for (const auto &[key, value] : metadata) {
    map.str(key);
    map.str(value);
  }
  c.str(map.bytes);
  channels_.push_back(Channel{schemaId, record(kChannel, c.bytes)});
  chunk_.records += channels_.back().record;
  return id;
}

void Writer::write(uint16_t channelId, uint64_t logTimeNs, std::string_view data) {
  // An id that addChannel did not hand out makes at() throw std::out_of_range.
  Channel &channel = channels_.at(channelId);
  Out m;
  m.u8(kMessage);
  // Channel id, sequence, log time and publish time, then the payload; the two times are the same
  // here.
  m.u64(2 + 4 + 8 + 8 + data.size());
  m.u16(channelId);
  m.u32(channel.sequence++);
  m.u64(logTimeNs);
  m.u64(logTimeNs);
  // The index holds where the message starts within the chunk's records, so this has to run before
  // the record is appended.
  chunk_.index[channelId].emplace_back(logTimeNs, chunk_.records.size());
  chunk_.records += m.bytes;
  chunk_.records.append(data);
  // empty means no messages yet, not no records: a chunk may already hold schemas and channels,
  // which have no time.
  if (chunk_.empty || logTimeNs < chunk_.startTime) {
    chunk_.startTime = logTimeNs;
  }
  if (chunk_.empty || logTimeNs > chunk_.endTime) {
    chunk_.endTime = logTimeNs;
  }
  if (messages_ == 0 || logTimeNs < firstTime_) {
    firstTime_ = logTimeNs;
  }
  if (messages_ == 0 || logTimeNs > lastTime_) {
    lastTime_ = logTimeNs;
  }
  chunk_.empty = false;
  ++channel.messages;
  ++messages_;
  // Checked after the whole message is in, so a chunk can exceed chunkBytes_ but never splits a
  // record.
  if (chunk_.records.size() >= chunkBytes_) {
    flushChunk();
  }
}

void Writer::flushChunk() {
  if (chunk_.records.empty()) {
    return;
  }
  ChunkIndex index;
  // A chunk with only schemas and channels has no times, and the format wants 0 for both.
  index.startTime = chunk_.empty ? 0 : chunk_.startTime;
  index.endTime = chunk_.empty ? 0 : chunk_.endTime;
  index.chunkOffset = offset_;
  index.recordsSize = chunk_.records.size();
  Out c;
  c.u64(index.startTime);
  c.u64(index.endTime);
  c.u64(chunk_.records.size());
  c.u32(crc(0, chunk_.records));
  c.str(""); // no compression: the JSON stays readable with any tool, and nothing more is linked
  c.u64(chunk_.records.size());
  // The length covers the fields and the records, but the records are emitted on their own, which
  // spares a second copy of the chunk.
  const std::string head = [&] {
    Out r;
    r.u8(kChunk);
    r.u64(c.bytes.size() + chunk_.records.size());
    return r.bytes + c.bytes;
  }();
  emit(head, true);
  emit(chunk_.records, true);
  index.chunkLength = offset_ - index.chunkOffset;

  const uint64_t indexesStart = offset_;
  for (const auto &[channelId, entries] : chunk_.index) {
    Out mi;
    mi.u16(channelId);
    // Each entry takes 16 bytes, a time and an offset of 8 each, so three entries give 48.
    mi.u32(static_cast<uint32_t>(entries.size() * 16));
    for (const auto &[time, at] : entries) {
      mi.u64(time);
      mi.u64(at);
    }
    // Noted before the emit, while offset_ still points at the start of this index record.
    index.messageIndexOffsets[channelId] = offset_;
    emit(record(kMessageIndex, mi.bytes), true);
  }
  index.messageIndexLength = offset_ - indexesStart;
  chunkIndexes_.push_back(std::move(index));
  chunk_ = OpenChunk{};
}

bool Writer::finish() {
  // The last, partly filled chunk has to go out first, so that dataCrc_ is final when DataEnd
  // stores it.
  flushChunk();
  Out end;
  end.u32(dataCrc_);
  emit(record(kDataEnd, end.bytes), false);

  // The summary, grouped by opcode, each group's place noted for the summary offsets.
  const uint64_t summaryStart = offset_;
  uint32_t summaryCrc = 0;
  std::vector<std::pair<Op, std::pair<uint64_t, uint64_t>>> groups;
  const auto group = [&](Op op, const std::vector<std::string> &records) {
    // An empty group gets no summary offset either; with no chunks written, for instance, there is
    // no chunk index group.
    if (records.empty()) {
      return;
    }
    const uint64_t start = offset_;
    for (const auto &r : records) {
      emit(r, false);
      summaryCrc = crc(summaryCrc, r);
    }
    groups.push_back({op, {start, offset_ - start}});
  };
  group(kSchema, schemas_);
  std::vector<std::string> channelRecords;
  for (const auto &c : channels_) {
    channelRecords.push_back(c.record);
  }
  group(kChannel, channelRecords);

  Out stats;
  stats.u64(messages_);
  stats.u16(static_cast<uint16_t>(schemas_.size()));
  stats.u32(static_cast<uint32_t>(channels_.size()));
  stats.u32(0); // attachments
  stats.u32(0); // metadata
  stats.u32(static_cast<uint32_t>(chunkIndexes_.size()));
  stats.u64(messages_ == 0 ? 0 : firstTime_);
  stats.u64(messages_ == 0 ? 0 : lastTime_);
  Out counts;
  for (size_t id = 0; id < channels_.size(); ++id) {
    counts.u16(static_cast<uint16_t>(id));
    counts.u64(channels_[id].messages);
  }
  stats.str(counts.bytes);
  group(kStatistics, {record(kStatistics, stats.bytes)});

  std::vector<std::string> chunkIndexRecords;
  for (const ChunkIndex &ci : chunkIndexes_) {
    Out r;
    r.u64(ci.startTime);
    r.u64(ci.endTime);
    r.u64(ci.chunkOffset);
    r.u64(ci.chunkLength);
    Out offsets;
    for (const auto &[channelId, at] : ci.messageIndexOffsets) {
      offsets.u16(channelId);
      offsets.u64(at);
    }
    r.str(offsets.bytes);
    r.u64(ci.messageIndexLength);
    r.str("");
    // The compressed and uncompressed sizes, equal because the chunks are stored as they are.
    r.u64(ci.recordsSize);
    r.u64(ci.recordsSize);
    chunkIndexRecords.push_back(record(kChunkIndex, r.bytes));
  }
  group(kChunkIndex, chunkIndexRecords);

  const uint64_t summaryOffsetStart = offset_;
  for (const auto &[op, place] : groups) {
    Out so;
    so.u8(op);
    so.u64(place.first);
    so.u64(place.second);
    const std::string r = record(kSummaryOffset, so.bytes);
    emit(r, false);
    summaryCrc = crc(summaryCrc, r);
  }

  // The footer's CRC covers the summary, the summary offsets and the footer up to the CRC itself.
  Out footer;
  // Built by hand rather than with record(), since the checksum must take in the opcode, the
  // length and both offsets before its own four bytes are added.
  footer.u8(kFooter);
  footer.u64(8 + 8 + 4);
  footer.u64(summaryStart);
  footer.u64(summaryOffsetStart);
  summaryCrc = crc(summaryCrc, footer.bytes);
  footer.u32(summaryCrc);
  emit(footer.bytes, false);
  emit(std::string_view(kMagic, sizeof kMagic), false);
  // Flushes, so that errors held back by buffering show in the result, but leaves the stream open
  // for the caller to close.
  return !failed_ && std::fflush(out_) == 0;
}

} // namespace morvik::mcap
