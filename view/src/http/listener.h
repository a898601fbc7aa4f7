// The listening socket: a numeric address and a port, or the reason it cannot be had.
#pragma once

#include <cstdint>
#include <string>

namespace morvik::view::http {

struct Listener {
  int fd = -1;
  uint16_t port = 0;   // the port bound (the chosen one when asked for 0)
  std::string failure; // empty on success, otherwise the reason in a few words
};

// Binds and listens, non-blocking and close-on-exec. `host` must be a numeric IPv4 or IPv6 address.
Listener listenOn(const std::string &host, uint16_t port, int backlog);

} // namespace morvik::view::http
