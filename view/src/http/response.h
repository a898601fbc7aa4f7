// One answer of the server, and how it goes on the wire.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace morvik::view::http {

struct Response {
  int status = 200;
  std::string contentType; // empty: no Content-Type
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // An endless stream: `body` is its start and the server's broadcast() adds to it (server-sent
  // events). Only for GET.
  bool stream = false;
  uint64_t sequence = 0; // a stream: the number of the event its start carries (see broadcast())
};

// A plain-text answer: the status and a line saying why.
Response textResponse(int status, std::string line);

const char *reasonPhrase(int status);

// The status line and header fields, ending with the empty line. `contentLength` < 0: none (a
// stream, sent chunked on HTTP/1.1).
std::string responseHead(const Response &response, long long contentLength, bool chunked, bool keepAlive);

// One chunk of a chunked body.
std::string chunk(const std::string &data);

} // namespace morvik::view::http
