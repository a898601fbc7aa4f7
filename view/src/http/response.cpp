/*
 * Builds the text a session writes to its socket: the caller joins the body to the head itself,
 * either as it is or framed by chunk() for an HTTP/1.1 stream.
 */
#include "response.h"

#include <cstdio>

namespace morvik::view::http {

Response textResponse(int status, std::string line) {
  Response r;
  r.status = status;
  r.contentType = "text/plain; charset=utf-8";
  r.body = std::move(line);
  r.body += '\n';
  return r;
}

const char *reasonPhrase(int status) {
  switch (status) {
  case 200:
    return "OK";
  case 400:
    return "Bad Request";
  case 403:
    return "Forbidden";
  case 404:
    return "Not Found";
  case 405:
    return "Method Not Allowed";
  case 408:
    return "Request Timeout";
  case 413:
    return "Content Too Large";
  case 414:
    return "URI Too Long";
  case 421:
    return "Misdirected Request";
  case 431:
    return "Request Header Fields Too Large";
  case 500:
    return "Internal Server Error";
  case 501:
    return "Not Implemented";
  case 503:
    return "Service Unavailable";
  case 505:
    return "HTTP Version Not Supported";
  default:
    // An unlisted status still gets a phrase: 204 gives "OK", 429 gives "Error".
    return status < 400 ? "OK" : "Error";
  }
}

std::string responseHead(const Response &response, long long contentLength, bool chunked, bool keepAlive) {
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) + "\r\n";
  if (!response.contentType.empty()) {
    head += "Content-Type: " + response.contentType + "\r\n";
  }
  // Zero still announces a length; with a negative one and no chunking (a stream to an HTTP/1.0
  // client), only the closing connection marks the body's end.
  if (contentLength >= 0) {
    head += "Content-Length: " + std::to_string(contentLength) + "\r\n";
  } else if (chunked) {
    head += "Transfer-Encoding: chunked\r\n";
  }
  for (const auto &[name, value] : response.headers) {
    head += name + ": " + value + "\r\n";
  }
  head += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  head += "\r\n";
  return head;
}

// The size is in hex without the CRLFs: 26 bytes start with "1a". Empty data would give "0", which
// ends a chunked body.
std::string chunk(const std::string &data) {
  // Room for 16 hex digits, CRLF and the NUL: 19 bytes.
  char size[20];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return size + data + "\r\n";
}

} // namespace morvik::view::http
