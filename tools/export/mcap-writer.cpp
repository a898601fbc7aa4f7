/*
 * Builds an MCAP file front to back on a stdio stream without seeking: records are assembled as
 * byte strings, and a running byte count supplies the positions that the indexes need. Schemas,
 * channels and messages collect in one open chunk, which is compressed and written with its
 * message indexes once it is large enough. What the summary repeats or points at stays in memory
 * until finish(). The order of calls is start(), then metadata, schemas, channels and messages,
 * then finish() once. The first stream or compressor failure is latched, and nothing is written
 * after it.
 */
#include "mcap-writer.h"

#include <lz4frame.h>
#include <zstd.h>

#include "morvik-lib/recording-format.h"

namespace morvik::mcap {

namespace {

constexpr char kMagic[8] = {'\x89', 'M', 'C', 'A', 'P', '0', '\r', '\n'};

// Record opcodes as the MCAP format numbers them; 0x09 and 0x0A belong to attachments, which this
// writer does not produce.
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
  kMetadata = 0x0C,
  kMetadataIndex = 0x0D,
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
  // Besides text, this also takes maps and arrays that are already encoded, because MCAP puts the
  // same 32-bit byte length in front of those.
  void str(std::string_view s) {
    u32(static_cast<uint32_t>(s.size()));
    bytes.append(s);
  }
  // Appends the low n bytes of v, lowest first: le(0x0102, 2) gives 02 01. Shifting keeps the
  // result independent of the host's byte order.
  void le(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) {
      bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
  }
};

// A whole record: opcode, content length, content (and `tail`, bytes that follow the content's
// fields, such as a message's data, counted in the length too).
std::string record(Op op, const std::string &content, std::string_view tail = {}) {
  Out r;
  r.u8(op);
  r.u64(content.size() + tail.size());
  // The 9 is one opcode byte plus the eight bytes of the length, which itself does not count them.
  r.bytes.reserve(9 + content.size() + tail.size());
  r.bytes += content;
  r.bytes.append(tail);
  return r.bytes;
}

// Returns the pairs without the map's own length; callers pass the result through str(), which
// adds it. std::map iterates by key, so equal maps give equal bytes.
std::string mapOf(const std::map<std::string, std::string> &pairs) {
  Out map;
  for (const auto &[key, value] : pairs) {
    map.str(key);
    map.str(value);
  }
  return map.bytes;
}

// `running` is 0 for a fresh CRC, or the result of the previous call to continue one over several
// pieces.
uint32_t crc(uint32_t running, std::string_view bytes) {
  return recording::crc32Continue(running, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

} // namespace

std::optional<Compression> compressionNamed(std::string_view name) {
  if (name == "none") {
    return Compression::None;
  }
  if (name == "zstd") {
    return Compression::Zstd;
  }
  if (name == "lz4") {
    return Compression::Lz4;
  }
  return std::nullopt;
}

std::string_view chunkCompressionName(Compression compression) {
  switch (compression) {
  case Compression::Zstd:
    return "zstd";
  case Compression::Lz4:
    return "lz4";
  case Compression::None:
    break;
  }
  return "";
}

Writer::Writer(std::FILE *out, std::string library, Compression compression, size_t chunkBytes)
    : out_(out), library_(std::move(library)), compression_(compression), chunkBytes_(chunkBytes) {}

Writer::~Writer() {
  // zstd_ is still null if no zstd chunk was compressed, and ZSTD_freeCCtx accepts null. The open
  // chunk is not written here: without finish() its messages are lost.
  ZSTD_freeCCtx(static_cast<ZSTD_CCtx *>(zstd_));
}

// Of several failures only the first sets the text, so a follow-up does not hide its cause.
void Writer::fail(std::string why) {
  if (!failed_) {
    failed_ = true;
    error_ = std::move(why);
  }
}

// Every byte of the file passes through here, which is what keeps offset_ equal to the position in
// the output. After a short write that no longer holds, so the failure stops all later output.
void Writer::emit(std::string_view bytes, bool dataSection) {
  if (failed_) {
    return;
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size()) {
    fail("the output refused bytes");
    return;
  }
  offset_ += bytes.size();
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

// Goes straight to the stream, so it lands ahead of whatever the open chunk still buffers.
bool Writer::addMetadata(std::string_view name, const std::map<std::string, std::string> &metadata) {
  Out m;
  m.str(name);
  m.str(mapOf(metadata));
  // Taken before emit() moves offset_ on: the index has to point at the record's opcode byte, and
  // its length covers the whole record.
  const uint64_t at = offset_;
  const std::string r = record(kMetadata, m.bytes);
  emit(r, true);
  Out index;
  index.u64(at);
  index.u64(r.size());
  index.str(name);
  metadataIndexes_.push_back(record(kMetadataIndex, index.bytes));
  return !failed_;
}

std::optional<uint16_t> Writer::addSchema(std::string_view name, std::string_view encoding, std::string_view data) {
  if (schemas_.size() >= kMaxSchemas) {
    error_ = "no schema id left for " + std::string(name);
    return std::nullopt;
  }
  // One-based, because 0 stands for no schema. With 65534 schemas present the next id is 65535,
  // the largest that fits.
  const auto id = static_cast<uint16_t>(schemas_.size() + 1);
  Out s;
  s.u16(id);
  s.str(name);
  s.str(encoding);
  s.str(data);
  schemas_.push_back(record(kSchema, s.bytes));
  // Entering the chunk now puts the schema ahead of any message that depends on it, even if a
  // flush comes between the two.
  chunk_.records += schemas_.back();
  return id;
}

std::optional<uint16_t> Writer::addChannel(uint16_t schemaId, std::string_view topic,
                                           std::string_view messageEncoding,
                                           const std::map<std::string, std::string> &metadata) {
  if (channels_.size() >= kMaxChannels) {
    error_ = "no channel id left for " + std::string(topic);
    return std::nullopt;
  }
  // Ids run from 1 to schemas_.size(), so the size itself is valid, and 0 passes as a channel
  // without a schema.
  if (schemaId > schemas_.size()) {
    error_ = "channel " + std::string(topic) + " names schema " + std::to_string(schemaId) + ", never added";
    return std::nullopt;
  }
  // Zero-based, unlike schema ids: the id is the position in channels_, and write() indexes with
  // it.
  const auto id = static_cast<uint16_t>(channels_.size());
  Out c;
  c.u16(id);
  c.u16(schemaId);
  c.str(topic);
  c.str(messageEncoding);
  c.str(mapOf(metadata));
  channels_.push_back(Channel{schemaId, record(kChannel, c.bytes)});
  chunk_.records += channels_.back().record;
  return id;
}

bool Writer::write(uint16_t channelId, uint64_t logTimeNs, std::string_view data) {
  if (channelId >= channels_.size()) {
    error_ = "a message on channel " + std::to_string(channelId) + ", never added";
    return false;
  }
  if (failed_) {
    return false;
  }
  Channel &channel = channels_[channelId];
  Out m;
  m.u16(channelId);
  m.u32(channel.sequence++);
  m.u64(logTimeNs);
  m.u64(logTimeNs);
  // Has to come before the append: at this moment records.size() is the offset of the message's
  // opcode within the uncompressed chunk, which is what the message index stores.
  chunk_.index[channelId].emplace_back(logTimeNs, chunk_.records.size());
  chunk_.records += record(kMessage, m.bytes, data);
  // `empty` means no message yet, not no records. The first message sets both bounds, and later
  // ones may come in any time order and only widen them.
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
  // Checked after the append, so a message is never split and a chunk can exceed the limit by part
  // of its last message.
  if (chunk_.records.size() >= chunkBytes_) {
    flushChunk();
  }
  return true;
}

// For None `out` stays untouched and flushChunk() stores the records themselves. Otherwise `out`
// is sized to the library's worst case, filled, then trimmed to the bytes produced.
bool Writer::compress(const std::string &records, std::string &out) {
  switch (compression_) {
  case Compression::None:
    return true;
  case Compression::Zstd: {
    if (zstd_ == nullptr) {
      zstd_ = ZSTD_createCCtx();
    }
    out.resize(ZSTD_compressBound(records.size()));
    const size_t n = zstd_ == nullptr ? 0
                                      : ZSTD_compressCCtx(static_cast<ZSTD_CCtx *>(zstd_), out.data(), out.size(),
                                                          records.data(), records.size(), ZSTD_CLEVEL_DEFAULT);
    if (zstd_ == nullptr || ZSTD_isError(n) != 0) {
      fail(std::string("zstd: ") + (zstd_ == nullptr ? "no compression context" : ZSTD_getErrorName(n)));
      return false;
    }
    out.resize(n);
    return true;
  }
  case Compression::Lz4: {
    LZ4F_preferences_t preferences{};
    // Puts the uncompressed size in the LZ4 frame header, where a decoder can read it before
    // decoding.
    preferences.frameInfo.contentSize = records.size();
    out.resize(LZ4F_compressFrameBound(records.size(), &preferences));
    const size_t n = LZ4F_compressFrame(out.data(), out.size(), records.data(), records.size(), &preferences);
    if (LZ4F_isError(n) != 0) {
      fail(std::string("lz4: ") + LZ4F_getErrorName(n));
      return false;
    }
    out.resize(n);
    return true;
  }
  }
  return false;
}

// Also writes a chunk that holds only schemas or channels, as happens when they are added after
// the last flush and no message follows.
void Writer::flushChunk() {
  if (chunk_.records.empty()) {
    return;
  }
  if (!compress(chunk_.records, compressed_)) {
    return;
  }
  const std::string &stored = compression_ == Compression::None ? chunk_.records : compressed_;
  ChunkIndex index;
  index.startTime = chunk_.empty ? 0 : chunk_.startTime;
  index.endTime = chunk_.empty ? 0 : chunk_.endTime;
  index.chunkOffset = offset_;
  index.uncompressedSize = chunk_.records.size();
  index.compressedSize = stored.size();
  Out c;
  c.u64(index.startTime);
  c.u64(index.endTime);
  c.u64(chunk_.records.size());
  c.u32(crc(0, chunk_.records)); // of the records before compression
  c.str(chunkCompressionName(compression_));
  c.u64(stored.size());
  emit(record(kChunk, c.bytes, stored), true);
  // offset_ has moved past the chunk record, so the difference includes its opcode and length
  // field.
  index.chunkLength = offset_ - index.chunkOffset;

  const uint64_t indexesStart = offset_;
  for (const auto &[channelId, entries] : chunk_.index) {
    Out mi;
    mi.u16(channelId);
    // The array's length counts bytes, not entries: 8 for the time and 8 for the offset, so three
    // messages give 48.
    mi.u32(static_cast<uint32_t>(entries.size() * 16));
    for (const auto &[time, at] : entries) {
      mi.u64(time);
      mi.u64(at);
    }
    index.messageIndexOffsets[channelId] = offset_;
    emit(record(kMessageIndex, mi.bytes), true);
  }
  index.messageIndexLength = offset_ - indexesStart;
  chunkIndexes_.push_back(std::move(index));
  // Comes last because `stored` may refer to chunk_.records, and the index loop reads
  // chunk_.index.
  chunk_ = OpenChunk{};
}

bool Writer::finish() {
  flushChunk();
  Out end;
  end.u32(dataCrc_);
  // Not part of the data CRC, since this record carries that CRC.
  emit(record(kDataEnd, end.bytes), false);

  // The summary, grouped by opcode, each group's place noted for the summary offsets.
  const uint64_t summaryStart = offset_;
  uint32_t summaryCrc = 0;
  std::vector<std::pair<Op, std::pair<uint64_t, uint64_t>>> groups;
  // Writes one run of records with the same opcode and notes its start and length. An empty group
  // leaves no trace, so no summary offset points at nothing.
  const auto group = [&](Op op, const std::vector<std::string> &records) {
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
  stats.u32(static_cast<uint32_t>(metadataIndexes_.size()));
  stats.u32(static_cast<uint32_t>(chunkIndexes_.size()));
  stats.u64(messages_ == 0 ? 0 : firstTime_);
  stats.u64(messages_ == 0 ? 0 : lastTime_);
  // Ten bytes per channel, id and count; channels without messages are listed with 0.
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
    r.str(chunkCompressionName(compression_));
    r.u64(ci.compressedSize);
    r.u64(ci.uncompressedSize);
    chunkIndexRecords.push_back(record(kChunkIndex, r.bytes));
  }
  group(kChunkIndex, chunkIndexRecords);
  group(kMetadataIndex, metadataIndexes_);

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
  // Assembled by hand instead of with record(), because the CRC has to cover the opcode, the
  // length and the two offsets before it is appended. The content is 8 + 8 + 4 = 20 bytes.
  footer.u8(kFooter);
  footer.u64(8 + 8 + 4);
  footer.u64(summaryStart);
  footer.u64(summaryOffsetStart);
  summaryCrc = crc(summaryCrc, footer.bytes);
  footer.u32(summaryCrc);
  emit(footer.bytes, false);
  emit(std::string_view(kMagic, sizeof kMagic), false);
  // fwrite may only have filled the stdio buffer, so a full disk can show up as late as this
  // flush.
  return !failed_ && std::fflush(out_) == 0;
}

} // namespace morvik::mcap
