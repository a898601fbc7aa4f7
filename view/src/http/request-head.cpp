#include "request-head.h"

#include <algorithm>
#include <cctype>

#include <boost/beast/http/error.hpp>

#include "head-parser.h"

namespace morvik::view::http {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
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

std::string_view text(beast::string_view s) {
  return {s.data(), s.size()};
}

ParseResult bad(int status, const char *reason) {
  ParseResult result;
  result.kind = ParseResult::Bad;
  result.status = status;
  result.reason = reason;
  return result;
}

// What a Host field or an absolute URL's authority may hold: a name or address and a port.
// Anything else (userinfo, escapes, control bytes) is no host this server answers for.
bool isAuthorityText(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == ':' || c == '[' || c == ']';
  });
}

// "http://authority/path?query" (which a server must take as well): the authority, and the rest as
// the origin form. False for an absolute URL whose authority is empty or no host.
bool splitAbsolute(std::string_view &target, std::string_view &authority) {
  constexpr std::string_view scheme = "http://";
  if (target.size() < scheme.size() || lower(target.substr(0, scheme.size())) != scheme) {
    return true; // origin form (checked by the caller)
  }
  target.remove_prefix(scheme.size());
  const size_t slash = target.find_first_of("/?");
  authority = target.substr(0, slash);
  target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  return isAuthorityText(authority);
}

bool parseTarget(std::string_view target, std::string_view &authority, RequestHead &head) {
  // Visible ASCII only: a raw space, NUL or other control byte is no part of a URL.
  if (!std::all_of(target.begin(), target.end(), [](char c) { return c > 0x20 && c < 0x7f; })) {
    return false;
  }
  if (!splitAbsolute(target, authority) || target.empty() || target.front() != '/') {
    return false; // no "*", no other schemes
  }
  const size_t question = target.find('?');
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
      head.query[name] = value;
    }
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
  }
  return true;
}

// "HTTP/d.d" other than 1.0 and 1.1: a version this server does not speak (505), not a malformed
// line (400).
bool isOtherVersion(std::string_view buffered) {
  const std::string_view line = buffered.substr(0, buffered.find_first_of("\r\n"));
  const std::string_view version = line.substr(line.rfind(' ') + 1);
  return version.size() == 8 && version.substr(0, 5) == "HTTP/" && std::isdigit(static_cast<unsigned char>(version[5])) &&
         version[6] == '.' && std::isdigit(static_cast<unsigned char>(version[7])) && version != "HTTP/1.0" &&
         version != "HTTP/1.1";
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

void limitHead(HeadParser &parser) {
  parser.header_limit(kMaxHeadBytes);
  parser.body_limit(0); // a body announced by its length is refused as the head completes
  parser.eager(false);
}

bool onlyTheBodyIsRefused(const error_code &error, const HeadParser &) {
  // Reading a head, the parser checks the body's length only once it has every field.
  return error == beast::http::error::body_limit;
}

ParseResult refusalFor(const error_code &error, const HeadParser &parser, std::string_view buffered) {
  namespace e = beast::http;
  if (error == e::error::header_limit || error == e::error::buffer_overflow) {
    // The parser keeps the method once it has taken the request line.
    return parser.get().method_string().empty() ? bad(414, "request line too long") : bad(431, "request head too large");
  }
  if (error == e::error::body_limit) {
    return bad(413, "request bodies are not accepted");
  }
  if (error == e::error::bad_version) {
    return isOtherVersion(buffered) ? bad(505, "HTTP/1.0 or HTTP/1.1 only") : bad(400, "malformed request line");
  }
  if (error == e::error::bad_method) {
    return bad(400, "malformed method");
  }
  if (error == e::error::bad_target) {
    return bad(400, "malformed request target");
  }
  if (error == e::error::bad_content_length) {
    return bad(400, "malformed or repeated Content-Length");
  }
  return bad(400, "malformed header field");
}

ParseResult headFrom(const HeadParser &parser, RequestHead &head) {
  head = RequestHead{};
  const auto &message = parser.get();
  const unsigned version = message.version();
  if (version != 10 && version != 11) {
    return bad(505, "HTTP/1.0 or HTTP/1.1 only");
  }
  head.minorVersion = static_cast<int>(version % 10);
  head.method = std::string(message.method_string());
  head.target = std::string(message.target());
  // Beast has no limit of its own on the number of fields.
  if (static_cast<std::size_t>(std::distance(message.begin(), message.end())) > kMaxHeaderFields) {
    return bad(431, "too many header fields");
  }
  for (const auto &f : message) {
    const std::string name = lower(text(f.name_string()));
    auto [slot, fresh] = head.fields.emplace(name, std::string(f.value()));
    if (!fresh) {
      if (name == "host" || name == "content-length") {
        return bad(400, "repeated Host or Content-Length");
      }
      slot->second.append(", ").append(text(f.value()));
    }
  }
  std::string_view authority;
  if (!parseTarget(text(message.target()), authority, head)) {
    return bad(400, "malformed request target");
  }
  if (!authority.empty()) {
    head.fields["host"] = std::string(authority);
  }
  ParseResult ok;
  ok.kind = ParseResult::Complete;
  return ok;
}

ParseResult parseRequestHead(std::string_view bytes, RequestHead &head) {
  HeadParser parser;
  limitHead(parser);
  error_code error;
  const std::size_t consumed = parser.put(asio::buffer(bytes.data(), bytes.size()), error);
  if (error == beast::http::error::need_more) {
    // The connection's buffer lets more in, and the parser then stops at its limit.
    return bytes.size() >= kMaxHeadBytes ? refusalFor(beast::http::error::header_limit, parser, bytes) : ParseResult{};
  }
  if (error && !onlyTheBodyIsRefused(error, parser)) {
    return refusalFor(error, parser, bytes.substr(consumed));
  }
  ParseResult result = headFrom(parser, head);
  result.consumed = consumed;
  return result;
}

} // namespace morvik::view::http
