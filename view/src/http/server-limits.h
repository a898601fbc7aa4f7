// What the server allows each client, in count, size and time.
#pragma once

#include <chrono>
#include <cstddef>

namespace morvik::view::http {

struct Limits {
  std::size_t maxConnections = 128;
  std::size_t maxStreams = 48;
  std::chrono::milliseconds headTimeout{3000}; // from a request's first awaited byte to its last
  std::chrono::milliseconds idleTimeout{5000}; // a kept-alive connection between requests
  std::chrono::milliseconds writeStall{2000};  // something to send and no byte taken by the client
  std::chrono::milliseconds drainTime{1000};   // a refused client's time to read its answer
  std::size_t maxDiscardBytes = 64 * 1024;     // read and dropped from a stream or a refused client
};

} // namespace morvik::view::http
