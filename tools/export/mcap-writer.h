// A writer of MCAP files (format version 0, the container the robotics field's viewers and tools
// read): magic, header, metadata, schemas and channels, messages gathered in chunks (compressed
// with zstd or lz4, or not at all) each followed by its message indexes, the data end with the data
// section's CRC, a summary (schemas, channels, statistics, metadata and chunk indexes), the summary
// offsets and the footer with the summary's CRC. It buffers one chunk and the indexes; everything
// else goes to the stream as it is written.
//
// Errors: a call that cannot do what it is asked (ids used up, an unknown id) does nothing,
// returns false or no id, and error() says why; a stream that refuses bytes or a compressor that
// fails makes failed() true, error() says which, and every later call writes nothing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::mcap {

enum class Compression { None, Zstd, Lz4 };

// "none", "zstd", "lz4"; no value for any other name.
std::optional<Compression> compressionNamed(std::string_view name);
// The name a chunk record carries ("" for none).
std::string_view chunkCompressionName(Compression compression);

struct ChunkIndex {
  uint64_t startTime = 0, endTime = 0;
  uint64_t chunkOffset = 0, chunkLength = 0;
  std::map<uint16_t, uint64_t> messageIndexOffsets;
  uint64_t messageIndexLength = 0;
  uint64_t compressedSize = 0, uncompressedSize = 0;
};

// Schema ids are 1..65535 (0 means "no schema"), channel ids 0..65535.
inline constexpr size_t kMaxSchemas = 65535;
inline constexpr size_t kMaxChannels = 65536;

class Writer {
public:
  // Writes to `out` (not owned; left open). `library` names the writer in the file's header.
  // Messages are gathered into chunks of about `chunkBytes` before compression.
  Writer(std::FILE *out, std::string library, Compression compression = Compression::Zstd,
         size_t chunkBytes = 1 << 20);
  Writer(const Writer &) = delete;
  Writer &operator=(const Writer &) = delete;
  ~Writer();

  // The magic and the header. false when the stream refused it.
  bool start(std::string_view profile = "");

  // A metadata record (name and key-value pairs), written at once, outside any chunk.
  bool addMetadata(std::string_view name, const std::map<std::string, std::string> &metadata);

  // A schema and a channel; both go into the data section before the first message that needs
  // them, and into the summary. No id once the ids are used up, or for an unknown schema.
  std::optional<uint16_t> addSchema(std::string_view name, std::string_view encoding, std::string_view data);
  std::optional<uint16_t> addChannel(uint16_t schemaId, std::string_view topic, std::string_view messageEncoding,
                                     const std::map<std::string, std::string> &metadata = {});

  // One message; the publish time is the log time. The sequence counts per channel from 0.
  // false for a channel never added (nothing written).
  bool write(uint16_t channelId, uint64_t logTimeNs, std::string_view data);

  // The last chunk, the data end, the summary and the footer. true when every byte was written.
  bool finish();

  bool failed() const { return failed_; }
  const std::string &error() const { return error_; }
  size_t channelCount() const { return channels_.size(); }
  uint64_t messageCount() const { return messages_; }

private:
  struct Channel {
    uint16_t schemaId;
    std::string record; // the whole Channel record, for the summary
    uint32_t sequence = 0;
    uint64_t messages = 0;
  };
  struct OpenChunk {
    std::string records;
    uint64_t startTime = 0, endTime = 0;
    bool empty = true;
    // Per channel: (log time, offset in `records`) of each message.
    std::map<uint16_t, std::vector<std::pair<uint64_t, uint64_t>>> index;
  };

  void emit(std::string_view bytes, bool dataSection);
  void fail(std::string why);
  bool compress(const std::string &records, std::string &out);
  void flushChunk();

  std::FILE *out_;
  std::string library_;
  Compression compression_;
  size_t chunkBytes_;
  void *zstd_ = nullptr; // the zstd compression context, kept from chunk to chunk
  uint64_t offset_ = 0;
  uint32_t dataCrc_ = 0; // running CRC of the data section (from the file's first byte)
  bool failed_ = false;
  std::string error_;
  std::vector<std::string> schemas_; // whole Schema records, by id - 1
  std::vector<Channel> channels_;
  std::vector<std::string> metadataIndexes_;
  OpenChunk chunk_;
  std::vector<ChunkIndex> chunkIndexes_;
  std::string compressed_;
  uint64_t messages_ = 0, firstTime_ = 0, lastTime_ = 0;
};

} // namespace morvik::mcap
