// The head of one HTTP/1.x request (request line and header fields) as the server's handlers see
// it. The server reads nothing else: a request that announces a body is refused before any of the
// body is read.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace morvik::view::http {

// Request line and header fields together; a larger head is refused (431, 414 for the line alone).
constexpr std::size_t kMaxHeadBytes = 8 * 1024;
constexpr std::size_t kMaxHeaderFields = 64;

struct RequestHead {
  std::string method;
  std::string target;                        // as sent: path and query (or an absolute URL)
  std::string path;                          // percent-decoded
  std::map<std::string, std::string> query;  // percent-decoded; the last of repeated names wins
  int minorVersion = 1;                      // HTTP/1.0 or HTTP/1.1
  std::map<std::string, std::string> fields; // names lower-cased; repeated fields joined by ", "
                                             // (an absolute URL's authority replaces "host")

  // The field's value, or an empty string.
  const std::string &field(const std::string &lowerCaseName) const;
  // Whether the request announces a body: a Content-Length other than 0, or any Transfer-Encoding.
  bool announcesBody() const;
  // Whether the client asks to keep the connection open after the answer.
  bool keepAlive() const;
};

struct ParseResult {
  enum Kind { Incomplete, Complete, Bad } kind = Incomplete;
  std::size_t consumed = 0; // Complete: the head's length in bytes (what follows is the next request)
  int status = 0;           // Bad: the status to answer with (400, 413, 414, 431, 505)
  const char *reason = "";  // Bad: a few words for the answer's body
};

// Parses the head at the start of `bytes` with the server's own parser and limits, as the server
// does with the bytes of a connection. Incomplete while more may come within kMaxHeadBytes. Lines
// end with CRLF.
ParseResult parseRequestHead(std::string_view bytes, RequestHead &head);

} // namespace morvik::view::http
