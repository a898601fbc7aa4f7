// The event-stream reader: line ends, fields, comments, and the same stream cut at every byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "event-stream.h"

namespace morvik::top {
namespace {

// What one run of the parser left behind, in a form that == can compare. An event is flattened to
// one string, so an event of the default type without an id reads "message|x|", with nothing after
// the last bar.
struct Parsed {
  std::vector<std::string> events; // "type|data|id"
  std::optional<uint32_t> retry;
  bool ok = true;
};

// Feeds `stream` in pieces of `piece` bytes (0: all at once).
Parsed parse(const std::string &stream, size_t piece = 0) {
  Parsed parsed;
  // The callback writes into `parsed` by reference while feed() runs, so `parsed` is declared
  // before the parser and outlives it.
  EventStreamParser parser([&](const ServerEvent &e) { parsed.events.push_back(e.type + "|" + e.data + "|" + e.id); });
  if (piece == 0) {
    parsed.ok = parser.feed(stream);
  } else {
    // substr() clips at the end, so the last piece may be shorter: 8 bytes in pieces of 3 arrive
    // as 3, 3 and 2.
    for (size_t at = 0; at < stream.size(); at += piece) {
      // feed() stands left of && so that it runs for the later pieces even after one was refused;
      // the other way round, one failure would skip the rest.
      parsed.ok = parser.feed(std::string_view(stream).substr(at, piece)) && parsed.ok;
    }
  }
  parsed.retry = parser.retryMs();
  return parsed;
}

struct Case {
  const char *name;
  std::string stream;
  std::vector<std::string> events;
  std::optional<uint32_t> retry;
};

class EventStream : public ::testing::TestWithParam<Case> {};

// Whole, and cut into pieces of every size from one byte: the same events.
TEST_P(EventStream, ReadsTheEvents) {
  const Case &c = GetParam();
  // Size 0 is the whole stream in one call; size 1 splits each CR LF pair and the byte order mark,
  // so the parser has to carry its state from one call to the next.
  for (size_t piece = 0; piece <= c.stream.size(); ++piece) {
    const Parsed parsed = parse(c.stream, piece);
    EXPECT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.events, c.events) << "pieces of " << piece;
    EXPECT_EQ(parsed.retry, c.retry) << "pieces of " << piece;
  }
}

// In MixedLineEnds three data lines with different ends become one event joined by line feeds,
// closed by the empty CR LF line. In TypeAndIdKept the second event falls back to "message" while
// id 7 stays. An expected retry of nullopt means that no usable value was read.
INSTANTIATE_TEST_SUITE_P(
    Streams, EventStream,
    ::testing::Values(
        Case{"TheViewsStream", "retry: 1000\ndata: {\"a\":1}\n\ndata: {\"a\":2}\n\n",
             {"message|{\"a\":1}|", "message|{\"a\":2}|"}, 1000},
        Case{"CrLf", "data: x\r\n\r\ndata: y\r\n\r\n", {"message|x|", "message|y|"}, std::nullopt},
        Case{"CrAlone", "data: x\r\rdata: y\r\r", {"message|x|", "message|y|"}, std::nullopt},
        Case{"MixedLineEnds", "data: a\r\ndata: b\rdata: c\n\r\n", {"message|a\nb\nc|"}, std::nullopt},
        Case{"NoSpaceAfterColon", "data:x\n\n", {"message|x|"}, std::nullopt},
        Case{"OnlyOneSpaceTaken", "data:  x\n\n", {"message| x|"}, std::nullopt},
        Case{"DataWithoutColon", "data\n\n", {"message||"}, std::nullopt},
        Case{"ColonInData", "data: a:b\n\n", {"message|a:b|"}, std::nullopt},
        Case{"Comments", ": keep-alive\n:\ndata: x\n: between\n\n", {"message|x|"}, std::nullopt},
        Case{"NoDataNoEvent", "event: ping\n\nid: 4\n\n", {}, std::nullopt},
        Case{"TypeAndIdKept", "event: tick\nid: 7\ndata: x\n\ndata: y\n\n", {"tick|x|7", "message|y|7"}, std::nullopt},
        Case{"UnfinishedEventIsNotDelivered", "data: x\n\ndata: half", {"message|x|"}, std::nullopt},
        Case{"UnknownFieldsIgnored", "foo: bar\ndata: x\n\n", {"message|x|"}, std::nullopt},
        Case{"ByteOrderMark", "\xEF\xBB\xBF" "data: x\n\n", {"message|x|"}, std::nullopt},
        Case{"RetryNotDigits", "retry: 10s\nretry: -5\nretry:\n", {}, std::nullopt},
        Case{"RetryLastWins", "retry: 300\nretry: 5000\n", {}, 5000},
        Case{"RetryHugeIsClamped", "retry: 99999999999999999999\n", {}, UINT32_MAX}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

TEST(EventStreamLimits, AnEndlessLineEndsTheStream) {
  std::vector<std::string> events;
  EventStreamParser parser([&](const ServerEvent &e) { events.push_back(e.data); });
  ASSERT_TRUE(parser.feed("data: ok\n\n"));
  const std::string block(64 * 1024, 'x');
  bool ok = parser.feed("data: ");
  // The bound makes the blocks add up to more than kMaxEventBytes, yet ends the loop if the parser
  // never refuses, so a lost limit shows as a failed check and not as a hang.
  for (size_t sent = 0; ok && sent <= EventStreamParser::kMaxEventBytes; sent += block.size()) {
    ok = parser.feed(block);
  }
  EXPECT_FALSE(ok);
  EXPECT_FALSE(parser.feed("\n\ndata: more\n\n")) << "nothing is read after the stream broke";
  EXPECT_EQ(events, std::vector<std::string>{"ok"});
}

// Short data lines and never the blank line that ends the event: the event's size is bounded, not
// only each line's.
TEST(EventStreamLimits, AnEndlessEventEndsTheStream) {
  std::vector<std::string> events;
  EventStreamParser parser([&](const ServerEvent &e) { events.push_back(e.data); });
  ASSERT_TRUE(parser.feed("data: ok\n\n"));
  std::string block;
  while (block.size() < 64 * 1024) {
    block += "data: 0123456789\n";
  }
  bool ok = true;
  // A line is 17 bytes, 10 of them data. Twice the limit in raw bytes is therefore about 1.18
  // times the limit in data alone, enough to pass it even if field names and line ends are not
  // counted.
  for (size_t sent = 0; ok && sent <= 2 * EventStreamParser::kMaxEventBytes; sent += block.size()) {
    ok = parser.feed(block);
  }
  EXPECT_FALSE(ok);
  EXPECT_EQ(events, std::vector<std::string>{"ok"});
}

TEST(EventStreamLimits, ALineJustUnderTheLimitIsAnEvent) {
  std::vector<size_t> sizes;
  EventStreamParser parser([&](const ServerEvent &e) { sizes.push_back(e.data.size()); });
  // The 6 is the length of "data: ", so the line without its end is exactly kMaxEventBytes long.
  const std::string data(EventStreamParser::kMaxEventBytes - 6, 'x');
  EXPECT_TRUE(parser.feed("data: " + data + "\n\n"));
  EXPECT_EQ(sizes, std::vector<size_t>{data.size()});
}

} // namespace
} // namespace morvik::top
