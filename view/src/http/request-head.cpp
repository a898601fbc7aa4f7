/*
 * Turns the bytes received so far into a request head, or into a status and reason for refusing
 * it. The request line is taken first, its target split into path and query and decoded; then
 * header fields are collected up to a blank line. Nothing is remembered between calls, so a caller
 * holding an unfinished head calls again with the same bytes plus the new ones. Once the head is
 * whole, its own methods tell from the collected fields whether a body follows and whether the
 * connection may stay open.
 */
#include "request-head.h"

#include <algorithm>
#include <cctype>

namespace morvik::view::http {

namespace {

bool isTokenChar(char c) {
  // The cast is needed because std::isalnum is undefined for negative values, which a plain char
  // above 127 can have.
  return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Percent-decoding; false on a broken escape or an encoded NUL.
bool decode(std::string_view text, bool plusIsSpace, std::string &out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      // Both digits must be there: at the start of "%4" i + 2 equals the size and the text is
      // refused, while "%41" passes.
      if (i + 2 >= text.size()) {
        return false;
      }
      const int high = hexValue(text[i + 1]);
      const int low = hexValue(text[i + 2]);
      if (high < 0 || low < 0 || (high == 0 && low == 0)) {
        return false;
      }
      // "%2F" gives 2 * 16 + 15 = 47, which is '/'.
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else if (plusIsSpace && text[i] == '+') {
      out.push_back(' ');
    } else {
      out.push_back(text[i]);
    }
  }
  return true;
}

ParseResult bad(int status, const char *reason) {
  ParseResult result;
  result.kind = ParseResult::Bad;
  result.status = status;
  result.reason = reason;
  return result;
}

// The next line of `bytes` from `at`, without its line end; false when no line end has come yet.
bool nextLine(std::string_view bytes, size_t &at, std::string_view &line) {
  const size_t end = bytes.find('\n', at);
  if (end == std::string_view::npos) {
    return false;
  }
  // A bare LF ends a line just as CRLF does. `at` moves only when a whole line was found.
  line = bytes.substr(at, end - at);
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  at = end + 1;
  return true;
}

// "http://authority/path?query" (which a server must take as well): the authority, and the rest as
// the origin form. Empty when the target is no absolute URL.
std::string_view absoluteAuthority(std::string_view &target) {
  constexpr std::string_view scheme = "http://";
  if (target.size() < scheme.size() || lower(target.substr(0, scheme.size())) != scheme) {
    return {};
  }
  target.remove_prefix(scheme.size());
  const size_t slash = target.find_first_of("/?");
  const std::string_view authority = target.substr(0, slash);
  target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  return authority;
}

bool parseTarget(std::string_view target, std::string &authority, RequestHead &head) {
  authority = absoluteAuthority(target);
  if (target.empty() || target.front() != '/') {
    return false; // no "*", no other schemes
  }
  const size_t question = target.find('?');
  // Splitting comes before decoding, so an escaped "%3F" stays in the path, and below "%26" and
  // "%3D" stay inside a name or value.
  if (!decode(target.substr(0, question), false, head.path)) {
    return false;
  }
  if (question == std::string_view::npos) {
    return true;
  }
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const size_t equals = pair.find('=');
    std::string name, value;
    if (!decode(pair.substr(0, equals), true, name) ||
        !decode(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1), true, value)) {
      return false;
    }
    if (!name.empty()) {
      // A repeated name keeps its last value. "a" without '=' gets an empty value, and "=x" is
      // dropped.
      head.query[name] = value;
    }
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
  }
  return true;
}

ParseResult parseRequestLine(std::string_view line, std::string &authority, RequestHead &head) {
  const size_t firstSpace = line.find(' ');
  const size_t lastSpace = line.rfind(' ');
  // With fewer than two spaces the line cannot hold method, target and version.
  if (firstSpace == std::string_view::npos || firstSpace == lastSpace) {
    return bad(400, "malformed request line");
  }
  const std::string_view method = line.substr(0, firstSpace);
  const std::string_view target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
  const std::string_view version = line.substr(lastSpace + 1);
  if (method.empty() || !std::all_of(method.begin(), method.end(), isTokenChar)) {
    return bad(400, "malformed method");
  }
  if (version.size() != 8 || version.substr(0, 7) != "HTTP/1.") {
    // "HTTP/2.0" is a version not served and gets 505; "FTP/1.0" is not HTTP at all and gets 400.
    return bad(version.substr(0, 5) == "HTTP/" ? 505 : 400, "HTTP/1.0 or HTTP/1.1 only");
  }
  if (version[7] != '0' && version[7] != '1') {
    return bad(505, "HTTP/1.0 or HTTP/1.1 only");
  }
  head.method = method;
  head.target = target;
  head.minorVersion = version[7] - '0';
  if (!parseTarget(target, authority, head)) {
    return bad(400, "malformed request target");
  }
  ParseResult ok;
  ok.kind = ParseResult::Complete;
  return ok;
}

} // namespace

const std::string &RequestHead::field(const std::string &lowerCaseName) const {
  // Static, so that the reference returned for an absent field stays valid after the call.
  static const std::string empty;
  const auto found = fields.find(lowerCaseName);
  return found == fields.end() ? empty : found->second;
}

bool RequestHead::announcesBody() const {
  if (fields.count("transfer-encoding") != 0) {
    return true;
  }
  const auto length = fields.find("content-length");
  // Compared as text: anything but exactly "0", even "00" or a malformed number, counts as a body,
  // so the length never has to be parsed.
  return length != fields.end() && length->second != "0";
}

bool RequestHead::keepAlive() const {
  const std::string connection = lower(field("connection"));
  // "close" wins when both words are present. With neither, HTTP/1.1 stays open and HTTP/1.0
  // closes.
  if (connection.find("close") != std::string::npos) {
    return false;
  }
  return minorVersion == 1 || connection.find("keep-alive") != std::string::npos;
}

ParseResult parseRequestHead(std::string_view bytes, RequestHead &head) {
  head = RequestHead{};
  // The buffer may already hold later requests, so the limit applies to this window: a head whose
  // blank line lies beyond it is refused even if that line has arrived.
  const std::string_view window = bytes.substr(0, std::min(bytes.size(), kMaxHeadBytes));
  size_t at = 0;
  std::string_view line;
  // Some clients send an empty line after a request's body; a head never starts with one.
  do {
    if (!nextLine(window, at, line)) {
      // Once the window is full, more bytes cannot complete the line, so the refusal is final;
      // before that they still may.
      return bytes.size() >= kMaxHeadBytes ? bad(414, "request line too long") : ParseResult{};
    }
  } while (line.empty());
  std::string authority;
  ParseResult result = parseRequestLine(line, authority, head);
  if (result.kind == ParseResult::Bad) {
    return result;
  }
  size_t count = 0;
  for (;;) {
    if (!nextLine(window, at, line)) {
      return bytes.size() >= kMaxHeadBytes ? bad(431, "request head too large") : ParseResult{};
    }
    if (line.empty()) {
      break;
    }
    // Counts lines, not distinct names, so repeats that are joined below use up the limit too.
    if (++count > kMaxHeaderFields) {
      return bad(431, "too many header fields");
    }
    const size_t colon = line.find(':');
    // "Host : x" fails here as well, since a space is not a token character.
    if (colon == std::string_view::npos || colon == 0 ||
        !std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon), isTokenChar)) {
      return bad(400, "malformed header field"); // also obsolete line folding
    }
    const std::string name = lower(line.substr(0, colon));
    const std::string_view value = trim(line.substr(colon + 1));
    auto [slot, fresh] = head.fields.emplace(name, std::string(value));
    if (!fresh) {
      // Two hosts or two lengths would leave open which one holds, so even equal repeats are
      // refused. Other fields become one list: "a" then "b" gives "a, b".
      if (name == "host" || name == "content-length") {
        return bad(400, "repeated Host or Content-Length");
      }
      slot->second.append(", ").append(value);
    }
  }
  if (!authority.empty()) {
    // The authority replaces the Host field or stands in for an absent one, so the server's host
    // check judges the name in the target.
    head.fields["host"] = authority;
  }
  // `at` is just past the blank line; the server erases this many bytes, and a pipelined next head
  // then starts the buffer.
  result.consumed = at;
  return result;
}

} // namespace morvik::view::http
