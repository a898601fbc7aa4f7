// Reads a server-sent event stream (text/event-stream) as the browsers' EventSource does: lines
// end with CR LF, LF or CR, "data:" lines of one event are joined with newlines, a blank line
// delivers the event, lines starting with ':' are comments, "retry:" sets the reconnection delay.
// The bytes may arrive in pieces of any size, split anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace morvik::top {

struct ServerEvent {
  std::string type = "message"; // "event:" field
  std::string data;
  std::string id;
};

class EventStreamParser {
public:
  // An event (its data so far and the line being read) larger than this ends the stream as broken:
  // a source that never ends its line, or never ends its event, would otherwise take all memory.
  // The view's largest snapshots are well under 100 kB.
  static constexpr size_t kMaxEventBytes = 4 * 1024 * 1024;

  using Handler = std::function<void(const ServerEvent &)>;
  explicit EventStreamParser(Handler handler) : handler_(std::move(handler)) {}

  // Feeds the next bytes; calls the handler for every event completed. Returns false once a line
  // went over kMaxEventBytes (nothing more is read after that).
  bool feed(std::string_view bytes);

  // The delay the stream asked for with "retry:", in milliseconds.
  std::optional<uint32_t> retryMs() const { return retry_; }

private:
  void line(std::string_view text);

  Handler handler_;
  std::string line_;
  bool afterCarriageReturn_ = false; // a CR ended the last line: an LF right after it is part of it
  bool started_ = false;             // past a leading byte order mark
  bool broken_ = false;
  ServerEvent event_;
  bool hasData_ = false;
  std::optional<uint32_t> retry_;
};

} // namespace morvik::top
