/*
 * Opens a listening TCP socket for a numeric address by resolving, creating, binding and listening
 * in that order, then asks the system which port it got. A step that fails releases what was
 * acquired before it and returns a short reason with fd still -1. On success the open descriptor
 * passes to the caller, who has to close it.
 */
#include "listener.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace morvik::view::http {

namespace {

std::string bindFailure(int error, const std::string &host, uint16_t port) {
  switch (error) {
  case EADDRINUSE:
    return "port " + std::to_string(port) + " is in use";
  case EADDRNOTAVAIL:
    return host + " is not an address of this machine";
  case EACCES:
    return "no permission to listen on port " + std::to_string(port);
  default:
    return error != 0 ? std::strerror(error) : "the port could not be opened";
  }
}

} // namespace

Listener listenOn(const std::string &host, uint16_t port, int backlog) {
  Listener result;
  addrinfo hints{};
  hints.ai_family = host.find(':') != std::string::npos ? AF_INET6 : AF_INET; // numeric only
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  addrinfo *found = nullptr;
  // AI_NUMERICHOST makes a name such as "localhost" fail here instead of starting a lookup that
  // could block.
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr) {
    result.failure = "not a numeric IPv4 or IPv6 address";
    return result;
  }
  const int fd = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    result.failure = std::strerror(errno);
    freeaddrinfo(found);
    return result;
  }
  const int yes = 1;
  // Lets a restarted server bind again while connections of the previous run are still in
  // TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (bind(fd, found->ai_addr, found->ai_addrlen) != 0 || listen(fd, backlog) != 0) {
    // errno has to be read before close() and freeaddrinfo(), which may overwrite it.
    result.failure = bindFailure(errno, host, port);
    close(fd);
    freeaddrinfo(found);
    return result;
  }
  freeaddrinfo(found);
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &length);
  result.port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port
                                                  : reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
  result.fd = fd;
  return result;
}

} // namespace morvik::view::http
