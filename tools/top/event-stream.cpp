/*
 * Cuts the incoming bytes into lines in feed() and hands each finished line to line(), which
 * gathers its fields in event_ and calls the handler at a blank line. The unfinished line, the
 * event so far and the flags are members, so a piece may end anywhere, even between CR and LF.
 */
#include "event-stream.h"

#include <algorithm>
#include <cstdint>

namespace morvik::top {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

} // namespace

bool EventStreamParser::feed(std::string_view bytes) {
  if (broken_) {
    return false;
  }
  for (char c : bytes) {
    if (afterCarriageReturn_) {
      afterCarriageReturn_ = false;
      if (c == '\n') {
        continue;
      }
    }
    if (c == '\r' || c == '\n') {
      afterCarriageReturn_ = c == '\r';
      std::string_view text = line_;
      // The mark is looked for once the first line is complete, so it is recognised even when its
      // three bytes arrive in separate pieces.
      if (!started_) {
        started_ = true;
        if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
          text.remove_prefix(kByteOrderMark.size());
        }
      }
      line(text);
      line_.clear();
      continue;
    }
    // Tested before the byte is added, so a line and the data gathered before it together never
    // pass the limit.
    if (line_.size() + event_.data.size() >= kMaxEventBytes) {
      broken_ = true;
      line_.clear();
      return false;
    }
    line_ += c;
  }
  return true;
}

void EventStreamParser::line(std::string_view text) {
  if (text.empty()) {
    if (hasData_) {
      handler_(event_);
    }
    // The id stays for the next events; type and data start afresh.
    event_.type = "message";
    event_.data.clear();
    hasData_ = false;
    return;
  }
  if (text.front() == ':') {
    return; // a comment, often a keep-alive
  }
  const size_t colon = text.find(':');
  const std::string_view field = text.substr(0, colon);
  std::string_view value = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  if (!value.empty() && value.front() == ' ') {
    value.remove_prefix(1);
  }
  if (field == "data") {
    if (hasData_) {
      event_.data += '\n';
    }
    event_.data += value;
    hasData_ = true;
  } else if (field == "event") {
    event_.type = value.empty() ? "message" : std::string(value);
  } else if (field == "id") {
    if (value.find('\0') == std::string_view::npos) {
      event_.id = value;
    }
  } else if (field == "retry") {
    uint64_t ms = 0;
    bool digits = !value.empty();
    for (char c : value) {
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
      // Capped at each digit, so the product cannot overflow 64 bits however many digits come:
      // "5000000000" gives 4294967295.
      ms = std::min<uint64_t>(ms * 10 + static_cast<uint64_t>(c - '0'), UINT32_MAX);
    }
    if (digits) {
      retry_ = static_cast<uint32_t>(ms);
    }
  }
}

} // namespace morvik::top
