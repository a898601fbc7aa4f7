// A small HTTP/1.1 server for read-only pages and event streams, on one thread of its own.
//
// Every connection is served from one epoll loop, so no client can hold a worker: a head that
// trickles in, a page that stops reading and a flood of idle connections cost a socket each and
// are bounded in time and count. What it guarantees:
// - a request head is at most kMaxHeadBytes and must arrive whole within Limits::headTimeout;
// - a request that announces a body is refused (413) before any of the body is read;
// - requests sent back to back on one connection are answered in order;
// - at most Limits::maxConnections are open: a new one closes the longest idle one first, then the
//   slowest unfinished head, so a new page always gets in;
// - stop() closes every connection and returns at once, whatever the clients do.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "request-head.h"
#include "response.h"

namespace morvik::view::http {

struct Limits {
  std::size_t maxConnections = 128;
  std::size_t maxStreams = 48;
  std::chrono::milliseconds headTimeout{3000}; // from a request's first awaited byte to its last
  std::chrono::milliseconds idleTimeout{5000}; // a kept-alive connection between requests
  std::chrono::milliseconds writeStall{2000};  // answers waiting and no byte taken by the client
  std::size_t maxStreamBacklog = 512 * 1024;   // a stream's unsent events before it is dropped
};

class Server {
public:
  // Answers one request (GET or HEAD as GET, or another method to refuse); called on the server's
  // thread. `hostAllowed` judges the Host field (421 when false).
  using Handler = std::function<Response(const RequestHead &)>;
  using HostPolicy = std::function<bool(const std::string &host)>;

  Server(Handler handler, HostPolicy hostAllowed, Limits limits = {});
  ~Server(); // stops
  Server(const Server &) = delete;
  Server &operator=(const Server &) = delete;

  // Listens on host:port (0: any free port) and serves. Empty on success, otherwise the reason.
  std::string start(const std::string &host, uint16_t port);
  void stop();
  uint16_t port() const { return port_; }

  // Adds `data` to every open stream whose start (Response::sequence) or last broadcast is older
  // than `sequence`, so that no stream gets the same event twice. Thread-safe, but not concurrent
  // with start() or stop(). A stream whose client does not keep up is dropped rather than queued
  // without end.
  void broadcast(uint64_t sequence, std::string data);

private:
  struct Connection;
  class Loop;

  Handler handler_;
  HostPolicy hostAllowed_;
  Limits limits_;
  uint16_t port_ = 0;
  std::unique_ptr<Loop> loop_;
  std::thread thread_;
};

} // namespace morvik::view::http
