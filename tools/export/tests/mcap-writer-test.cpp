// The MCAP writer's file structure, walked record by record by a reader written here from the MCAP
// documentation: both magics, record lengths that add up, CRCs of chunks, data section and summary,
// message indexes and chunk indexes that point at what they name, statistics that count what is
// there. (The reference reader reads the exported files in the Node test beside this one.)
#include <gtest/gtest.h>

#include <lz4frame.h>
#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mcap-writer.h"
#include "morvik-lib/recording-format.h"

using morvik::mcap::Compression;
using morvik::mcap::Writer;

namespace {

// One record as records() cuts it out. `content` leaves out the 9-byte header (opcode and 64-bit
// length), so a record's full size in the file is 9 + content.size(), the form every length check
// below uses.
struct Record {
  uint8_t op;
  uint64_t offset; // of the opcode in the file (or in the chunk's records)
  std::string content;
};

// Reads an n-byte little-endian integer, n at most 8, highest byte first: the bytes 2C 01 give 1,
// then (1 << 8) | 0x2C = 300. at() throws on a field past the end, so a truncated record fails the
// test instead of reading stray memory.
uint64_t le(const std::string &b, size_t at, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) {
    // The cast to an unsigned byte keeps values from 0x80 up from being sign-extended over the
    // higher bytes.
    v = (v << 8) | static_cast<uint8_t>(b.at(at + static_cast<size_t>(i)));
  }
  return v;
}

uint32_t crc(const std::string &b) {
  return morvik::recording::crc32(reinterpret_cast<const uint8_t *>(b.data()), b.size());
}

// The records of `bytes` from `at` to `end`; fails the test when a length runs past the end.
std::vector<Record> records(const std::string &bytes, size_t at, size_t end) {
  std::vector<Record> out;
  while (at < end) {
    EXPECT_LE(at + 9, end) << "a record header at " << at;
    // EXPECT_LE only notes the failure and carries on, so the loop has to stop itself before it
    // reads a length that is not there.
    if (at + 9 > end) {
      break;
    }
    const uint64_t length = le(bytes, at + 1, 8);
    EXPECT_LE(at + 9 + length, end) << "a record at " << at << " runs past the end";
    if (at + 9 + length > end) {
      break;
    }
    out.push_back({static_cast<uint8_t>(bytes[at]), at, bytes.substr(at + 9, length)});
    // A record at 8 with 20 bytes of content is followed by one at 8 + 9 + 20 = 37.
    at += 9 + length;
  }
  return out;
}

// Reads a string stored as a 32-bit length and its bytes, and moves `at` behind it so the caller
// can read the next field. For "json" at 10 the length is at 10, the text at 14, and `at` ends as
// 18.
std::string lengthPrefixed(const std::string &content, size_t &at) {
  const auto n = static_cast<size_t>(le(content, at, 4));
  const std::string s = content.substr(at + 4, n);
  at += 4 + n;
  return s;
}

// The raw bytes stay beside the parsed records because the CRCs are taken over byte ranges of the
// file, and record offsets index into `bytes`.
struct File {
  std::string bytes;
  std::vector<Record> data;    // the data section, header first
  std::vector<Record> summary; // after the data end, up to the footer
  Record footer;
};

// Runs `fill` between start() and finish() on a temporary file, then reads the file back and
// splits it at the data end record. finish()'s result comes out through `finished`; callers assert
// it before they hand the File to checkStructure().
File writeAndRead(size_t chunkBytes, const std::function<void(Writer &)> &fill, bool &finished,
                  Compression compression = Compression::None) {
  std::FILE *out = std::tmpfile();
  Writer writer(out, "writer-test", compression, chunkBytes);
  EXPECT_TRUE(writer.start());
  fill(writer);
  finished = writer.finish();
  File f;
  // The stream was written and is now read; C requires a repositioning or flush between the two,
  // and rewind does that as well as going back to the start.
  std::rewind(out);
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, out)) > 0) {
    f.bytes.append(buffer, got);
  }
  std::fclose(out);
  const std::string magic("\x89MCAP0\r\n", 8);
  EXPECT_EQ(f.bytes.substr(0, 8), magic);
  EXPECT_EQ(f.bytes.substr(f.bytes.size() - 8), magic);
  const auto all = records(f.bytes, 8, f.bytes.size() - 8);
  size_t n = 0;
  // Opcode 0x0F is the data end, the border between data section and summary.
  for (; n < all.size() && all[n].op != 0x0F; ++n) {
    f.data.push_back(all[n]);
  }
  EXPECT_LT(n + 1, all.size()) << "a data end and a footer";
  // With header, chunk, data end, statistics and footer, n is 2: the summary gets index 3 and the
  // footer is index 4. Without a record after the data end, summary and footer stay empty.
  if (n + 1 < all.size()) {
    f.data.push_back(all[n]); // the data end
    f.summary.assign(all.begin() + static_cast<long>(n) + 1, all.end() - 1);
    f.footer = all.back();
  }
  return f;
}

struct Message {
  uint16_t channel;
  uint32_t sequence;
  uint64_t logTime;
  std::string data;
};

// Channel at 0, sequence at 2, log time at 6, payload from 22. Bytes 14 to 21 hold the publish
// time, which is skipped here.
Message message(const std::string &content) {
  return {static_cast<uint16_t>(le(content, 0, 2)), static_cast<uint32_t>(le(content, 2, 4)), le(content, 6, 8),
          content.substr(22)};
}

// A chunk's records as its compression stored them, decompressed by the libraries' own readers.
std::string decompress(const std::string &compression, const std::string &stored, uint64_t size) {
  // Sized to what the chunk declares: longer output makes the decoder stop short or fail, and
  // shorter output shows up in the size comparisons.
  std::string out(size, '\0');
  if (compression == "zstd") {
    const size_t n = ZSTD_decompress(out.data(), out.size(), stored.data(), stored.size());
    EXPECT_FALSE(ZSTD_isError(n)) << ZSTD_getErrorName(n);
    EXPECT_EQ(n, size);
  } else if (compression == "lz4") {
    LZ4F_dctx *context = nullptr;
    EXPECT_FALSE(LZ4F_isError(LZ4F_createDecompressionContext(&context, LZ4F_VERSION)));
    size_t outSize = out.size(), inSize = stored.size();
    // The call overwrites both sizes with the bytes produced and consumed. It returns 0 only once
    // a frame is completely decoded; otherwise a hint for more input, or an error code.
    const size_t left = LZ4F_decompress(context, out.data(), &outSize, stored.data(), &inSize, nullptr);
    EXPECT_EQ(left, 0u) << "the whole frame";
    EXPECT_EQ(outSize, size);
    LZ4F_freeDecompressionContext(context);
  } else {
    EXPECT_EQ(compression, "") << "a compression this test knows";
    return stored;
  }
  return out;
}

// Everything that holds for every file; gives back the messages in file order.
std::vector<Message> checkStructure(const File &f) {
  std::vector<Message> messages;
  EXPECT_EQ(f.data.front().op, 0x01) << "the header first";
  EXPECT_EQ(f.footer.op, 0x02) << "the footer last";
  EXPECT_EQ(f.footer.content.size(), 20u);

  // Data end: the CRC of every byte before it.
  const Record &end = f.data.back();
  // The range starts at byte 0, so the leading magic is included, and stops before the data end's
  // own opcode.
  EXPECT_EQ(le(end.content, 0, 4), crc(f.bytes.substr(0, end.offset)));

  // Chunks and the message indexes after each; their places for the chunk indexes.
  std::map<uint64_t, std::pair<uint64_t, std::map<uint16_t, uint64_t>>> chunks; // offset -> length, indexes
  std::map<uint64_t, std::pair<uint64_t, std::string>> metadata;                 // offset -> length, name
  // Keeps the last chunk's name and is compared with every chunk index further down, which relies
  // on all chunks of a file sharing one compression.
  std::string compression;
  // Starts behind the header and stops before the data end, which were checked above.
  for (size_t n = 1; n + 1 < f.data.size(); ++n) {
    const Record &r = f.data[n];
    if (r.op == 0x0C) {
      size_t at = 0;
      metadata[r.offset] = {9 + r.content.size(), lengthPrefixed(r.content, at)};
      continue;
    }
    // A message index that does not directly follow a chunk or another message index also ends up
    // here, because the inner loop below takes up those that do.
    if (r.op != 0x06) {
      ADD_FAILURE() << "only chunks, message indexes and metadata in the data section, at " << r.offset;
      return messages;
    }
    // The compression name follows start time, end time and uncompressed size (8 bytes each) and
    // the CRC (4): 28.
    size_t at = 28;
    const uint64_t start = le(r.content, 0, 8), stop = le(r.content, 8, 8);
    compression = lengthPrefixed(r.content, at);
    const uint64_t size = le(r.content, at, 8);
    const std::string stored = r.content.substr(at + 8);
    EXPECT_EQ(size, stored.size());
    const std::string inner = decompress(compression, stored, le(r.content, 16, 8));
    EXPECT_EQ(le(r.content, 24, 4), crc(inner)) << "the chunk's CRC, of its records before compression";
    std::map<uint16_t, std::vector<std::pair<uint64_t, uint64_t>>> indexed;
    // Starting at the extremes lets min and max take over the first message's time. A chunk with
    // no messages would leave them there, so the checks below expect 0 and 0 for it.
    uint64_t first = UINT64_MAX, last = 0;
    for (const Record &c : records(inner, 0, inner.size())) {
      EXPECT_TRUE(c.op == 0x03 || c.op == 0x04 || c.op == 0x05) << "schemas, channels and messages in chunks";
      if (c.op == 0x05) {
        messages.push_back(message(c.content));
        // c.offset counts from the start of the uncompressed records, which is how message indexes
        // state positions.
        indexed[messages.back().channel].emplace_back(messages.back().logTime, c.offset);
        first = std::min(first, messages.back().logTime);
        last = std::max(last, messages.back().logTime);
      }
    }
    EXPECT_EQ(start, indexed.empty() ? 0 : first);
    EXPECT_EQ(stop, indexed.empty() ? 0 : last);
    auto &[length, indexOffsets] = chunks[r.offset];
    length = 9 + r.content.size();
    size_t m = n + 1;
    for (; m + 1 < f.data.size() && f.data[m].op == 0x07; ++m) {
      const Record &mi = f.data[m];
      const auto channel = static_cast<uint16_t>(le(mi.content, 0, 2));
      indexOffsets[channel] = mi.offset;
      const uint64_t bytes = le(mi.content, 2, 4);
      std::vector<std::pair<uint64_t, uint64_t>> entries;
      // Each entry is 16 bytes, log time then offset: with 32 bytes of entries they lie at 6 and
      // 22.
      for (uint64_t e = 0; e < bytes / 16; ++e) {
        entries.emplace_back(le(mi.content, 6 + 16 * e, 8), le(mi.content, 14 + 16 * e, 8));
      }
      // Comparing vectors checks the order too: entries must come in the order the messages have
      // in the chunk.
      EXPECT_EQ(entries, indexed[channel]) << "message index of channel " << channel;
    }
    EXPECT_EQ(indexOffsets.size(), indexed.size()) << "one message index per channel with messages";
    // The loop's ++n then lands on the first record that is no message index: chunk at 1, indexes
    // at 2 and 3, m stops at 4, n becomes 3 and continues with 4.
    n = m - 1;
  }

  // Footer: where the summary and its offsets begin, and the CRC over them and the footer's start.
  const uint64_t summaryStart = le(f.footer.content, 0, 8), offsetsStart = le(f.footer.content, 8, 8);
  EXPECT_EQ(summaryStart, f.summary.front().offset);
  // The end takes in the footer's header (9) and its two start offsets (16), but not the CRC field
  // itself.
  EXPECT_EQ(le(f.footer.content, 16, 4),
            crc(f.bytes.substr(summaryStart, f.footer.offset + 9 + 16 - summaryStart)));
  std::map<uint8_t, std::pair<uint64_t, uint64_t>> groups; // opcode -> start, length
  uint64_t statisticsMessages = 0, chunkIndexes = 0, metadataIndexes = 0;
  for (const Record &r : f.summary) {
    if (r.op == 0x0E) {
      EXPECT_GE(r.offset, offsetsStart);
      groups[static_cast<uint8_t>(r.content[0])] = {le(r.content, 1, 8), le(r.content, 9, 8)};
      continue;
    }
    EXPECT_LT(r.offset, offsetsStart);
    if (r.op == 0x0B) {
      statisticsMessages = le(r.content, 0, 8);
      // Skips message count (8), schema count (2), channel count (4) and attachment count (4) to
      // reach 18.
      EXPECT_EQ(le(r.content, 18, 4), metadata.size()) << "metadata count";
      EXPECT_EQ(le(r.content, 22, 4), chunks.size()) << "chunk count";
    }
    if (r.op == 0x0D) {
      ++metadataIndexes;
      size_t at = 16;
      const auto found = metadata.find(le(r.content, 0, 8));
      if (found == metadata.end()) {
        ADD_FAILURE() << "a metadata index names no metadata record";
        continue;
      }
      EXPECT_EQ(le(r.content, 8, 8), found->second.first);
      EXPECT_EQ(lengthPrefixed(r.content, at), found->second.second);
    }
    if (r.op == 0x08) {
      ++chunkIndexes;
      const uint64_t offset = le(r.content, 16, 8);
      // Checked before chunks[offset], which would insert an empty entry for an unknown offset and
      // distort the final chunk count.
      if (chunks.count(offset) != 1) {
        ADD_FAILURE() << "a chunk index names no chunk: " << offset;
        continue;
      }
      EXPECT_EQ(le(r.content, 24, 8), chunks[offset].first);
      std::map<uint16_t, uint64_t> offsets;
      const uint64_t mapBytes = le(r.content, 32, 4);
      // Entries are 10 bytes, a channel id and the file offset of its message index record, from
      // 36 on: the second is at 46.
      for (uint64_t e = 0; e < mapBytes / 10; ++e) {
        offsets[static_cast<uint16_t>(le(r.content, 36 + 10 * e, 2))] = le(r.content, 38 + 10 * e, 8);
      }
      EXPECT_EQ(offsets, chunks[offset].second);
      // The extra 8 steps over the total length of the message indexes; with two channels the name
      // is at 36 + 20 + 8 = 64.
      size_t at = 36 + mapBytes + 8;
      EXPECT_EQ(lengthPrefixed(r.content, at), compression) << "the chunk index names the chunk's compression";
    }
  }
  EXPECT_EQ(metadataIndexes, metadata.size());
  EXPECT_EQ(statisticsMessages, messages.size());
  EXPECT_EQ(chunkIndexes, chunks.size());
  // Each summary offset spans exactly the records of its opcode.
  for (const auto &[op, place] : groups) {
    // Records inside the span whose sizes add up to its whole length leave no room for gaps or for
    // records of another opcode.
    uint64_t covered = 0;
    for (const Record &r : f.summary) {
      if (r.op == op) {
        EXPECT_GE(r.offset, place.first);
        EXPECT_LE(r.offset + 9 + r.content.size(), place.first + place.second);
        covered += 9 + r.content.size();
      }
    }
    EXPECT_EQ(covered, place.second) << "group " << int(op);
  }
  return messages;
}

} // namespace

// Small chunks, so that messages spread over several, one message larger than a chunk, and two
// channels written in turn: every message is found where the indexes say, numbered per channel.
// Each compression the same way.
class McapWriterCompressed : public ::testing::TestWithParam<Compression> {};

TEST_P(McapWriterCompressed, MessagesOverSeveralChunksAreIndexedAndSummarised) {
  bool finished = false;
  const File f = writeAndRead(
      300,
      [](Writer &w) {
        const uint16_t s = *w.addSchema("test.Thing", "jsonschema", R"({"type":"object"})");
        const uint16_t a = *w.addChannel(s, "/a", "json");
        const uint16_t b = *w.addChannel(s, "/b", "json", {{"key", "value"}});
        EXPECT_TRUE(w.addMetadata("test-run", {{"robots", "3000 3001"}, {"simulated_time", "true"}}));
        // Every third message goes to /b (14 of the 40), the rest to /a, so most chunks hold both
        // channels and sequence numbers must be counted separately.
        for (int n = 0; n < 40; ++n) {
          w.write(n % 3 == 0 ? b : a, 1'000'000'000ull + 1000ull * n, "{\"n\":" + std::to_string(n) + "}");
        }
        w.write(a, 2'000'000'000ull, "{\"big\":\"" + std::string(1000, 'x') + "\"}");
      },
      finished, GetParam());
  ASSERT_TRUE(finished);
  const auto messages = checkStructure(f);
  ASSERT_EQ(messages.size(), 41u);
  std::map<uint16_t, uint32_t> next;
  for (size_t n = 0; n < 40; ++n) {
    EXPECT_EQ(messages[n].logTime, 1'000'000'000ull + 1000ull * n);
    EXPECT_EQ(messages[n].data, "{\"n\":" + std::to_string(n) + "}");
    // A channel's counter springs into being as 0 in the map, so each channel must number from 0
    // without gaps.
    EXPECT_EQ(messages[n].sequence, next[messages[n].channel]++);
  }
  // 1000 x's plus 8 characters before and 2 after them.
  EXPECT_EQ(messages[40].data.size(), 1010u);
  size_t chunks = 0;
  for (const Record &r : f.data) {
    chunks += r.op == 0x06 ? 1 : 0;
  }
  EXPECT_GT(chunks, 5u);
  // The summary repeats the schema and both channels, the metadata of /b included.
  size_t schemas = 0, channels = 0;
  for (const Record &r : f.summary) {
    schemas += r.op == 0x03 ? 1 : 0;
    channels += r.op == 0x04 ? 1 : 0;
    // Channel ids count up from 0 in the order of adding, which makes /b number 1.
    if (r.op == 0x04 && le(r.content, 0, 2) == 1) {
      EXPECT_NE(r.content.find("key"), std::string::npos);
      EXPECT_NE(r.content.find("value"), std::string::npos);
    }
  }
  EXPECT_EQ(schemas, 1u);
  EXPECT_EQ(channels, 2u);
  const auto metadata = std::find_if(f.data.begin(), f.data.end(), [](const Record &r) { return r.op == 0x0C; });
  ASSERT_NE(metadata, f.data.end());
  EXPECT_NE(metadata->content.find("3000 3001"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Compressions, McapWriterCompressed,
                         ::testing::Values(Compression::None, Compression::Zstd, Compression::Lz4),
                         [](const ::testing::TestParamInfo<Compression> &info) {
                           const std::string_view name = morvik::mcap::chunkCompressionName(info.param);
                           // Uncompressed chunks have an empty compression name, but a test name
                           // suffix must not be empty.
                           return name.empty() ? std::string("none") : std::string(name);
                         });

// Ids are 16-bit: the writer hands out every one and then refuses, and refuses what names an id
// never handed out, each with a reason and without breaking the file.
TEST(McapWriter, IdsRunOutAndUnknownIdsAreRefused) {
  bool finished = false;
  const File f = writeAndRead(
      1 << 20,
      [](Writer &w) {
        EXPECT_FALSE(w.addChannel(1, "/before-any-schema", "json"));
        EXPECT_NE(w.error().find("schema 1"), std::string::npos) << w.error();
        const uint16_t s = *w.addSchema("test.Thing", "jsonschema", "{}");
        // Counts from 1 because test.Thing has already used one of the ids.
        for (size_t n = 1; n < morvik::mcap::kMaxSchemas; ++n) {
          ASSERT_TRUE(w.addSchema("s" + std::to_string(n), "jsonschema", "{}"));
        }
        EXPECT_FALSE(w.addSchema("one-too-many", "jsonschema", "{}"));
        EXPECT_NE(w.error().find("one-too-many"), std::string::npos) << w.error();
        for (size_t n = 0; n < morvik::mcap::kMaxChannels; ++n) {
          ASSERT_TRUE(w.addChannel(s, "/c" + std::to_string(n), "json"));
        }
        EXPECT_FALSE(w.addChannel(s, "/one-too-many", "json"));
        EXPECT_NE(w.error().find("/one-too-many"), std::string::npos) << w.error();
        // The highest 16-bit id must work as a real channel even after the refusals.
        EXPECT_TRUE(w.write(65535, 5, "{}"));
        EXPECT_FALSE(w.failed());
      },
      finished);
  ASSERT_TRUE(finished);
  EXPECT_EQ(checkStructure(f).size(), 1u);

  std::FILE *out = std::tmpfile();
  Writer w(out, "writer-test");
  ASSERT_TRUE(w.start());
  EXPECT_FALSE(w.write(0, 1, "{}"));
  EXPECT_NE(w.error().find("channel 0"), std::string::npos) << w.error();
  // A refused call sets error() but not failed(), so finish() can still complete the file; a
  // failing output, tested last, sets both.
  EXPECT_FALSE(w.failed());
  EXPECT_TRUE(w.finish());
  std::fclose(out);
}

// Covers the empty case of the index and statistics checks: zero messages counted, and zero times
// for any chunk that holds none.
TEST(McapWriter, AFileWithoutMessagesIsWhole) {
  bool finished = false;
  const File f = writeAndRead(
      1 << 20, [](Writer &w) { w.addChannel(*w.addSchema("test.Thing", "jsonschema", "{}"), "/a", "json"); },
      finished);
  ASSERT_TRUE(finished);
  EXPECT_TRUE(checkStructure(f).empty());
}

TEST(McapWriter, AFailedWriteIsReported) {
  std::FILE *full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  // Unbuffered, so the device's refusal reaches the writer at the write itself rather than at a
  // later flush. It has to be set before the stream is first used.
  std::setvbuf(full, nullptr, _IONBF, 0);
  Writer writer(full, "writer-test", Compression::Zstd, 100);
  EXPECT_FALSE(writer.start());
  // Schema and channel ids are still handed out after the failed start, which is why both can be
  // dereferenced; it is the message write that reports failure.
  EXPECT_FALSE(writer.write(*writer.addChannel(*writer.addSchema("s", "jsonschema", "{}"), "/a", "json"), 1, "{}"));
  EXPECT_FALSE(writer.finish());
  EXPECT_TRUE(writer.failed());
  EXPECT_EQ(writer.error(), "the output refused bytes");
  std::fclose(full);
}
