// A writer of MCAP files (format version 0, the container the robotics field's viewers and tools
// read): magic, header, schemas and channels, messages gathered in uncompressed chunks each
// followed by its message indexes, the data end with the data section's CRC, a summary (schemas,
// channels, statistics, chunk indexes), the summary offsets and the footer with the summary's CRC.
// It buffers one chunk and the indexes; everything else goes to the stream as it is written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::mcap {

struct ChunkIndex {
  uint64_t startTime = 0, endTime = 0;
  uint64_t chunkOffset = 0, chunkLength = 0;
  std::map<uint16_t, uint64_t> messageIndexOffsets;
  uint64_t messageIndexLength = 0;
  uint64_t recordsSize = 0;
};

class Writer {
public:
  // Writes to `out` (not owned; left open). `library` names the writer in the file's header.
  // Messages are gathered into chunks of about `chunkBytes`.
  Writer(std::FILE *out, std::string library, size_t chunkBytes = 1 << 20);
  Writer(const Writer &) = delete;
  Writer &operator=(const Writer &) = delete;

  // The magic and the header. false when the stream refused it (see failed()).
  bool start(std::string_view profile = "");

  // A schema (ids count from 1) and a channel (ids count from 0, at most 65536 of them); both go
  // into the data section before the first message that needs them, and into the summary.
  uint16_t addSchema(std::string_view name, std::string_view encoding, std::string_view data);
  uint16_t addChannel(uint16_t schemaId, std::string_view topic, std::string_view messageEncoding,
                      const std::map<std::string, std::string> &metadata = {});

  // One message; the publish time is the log time. The sequence counts per channel from 0.
  void write(uint16_t channelId, uint64_t logTimeNs, std::string_view data);

  // The last chunk, the data end, the summary and the footer. true when every byte was written.
  bool finish();

  bool failed() const { return failed_; }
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
  void flushChunk();

  std::FILE *out_;
  std::string library_;
  size_t chunkBytes_;
  uint64_t offset_ = 0;
  uint32_t dataCrc_ = 0; // running CRC of the data section (from the file's first byte)
  bool failed_ = false;
  std::vector<std::string> schemas_; // whole Schema records, by id - 1
  std::vector<Channel> channels_;
  OpenChunk chunk_;
  std::vector<ChunkIndex> chunkIndexes_;
  uint64_t messages_ = 0, firstTime_ = 0, lastTime_ = 0;
};

} // namespace morvik::mcap
