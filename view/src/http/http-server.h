// A small HTTP/1.1 server for read-only pages and event streams, on Boost.Beast and Asio, with one
// thread of its own.
//
// Every connection is a session on one io_context, so no client can hold a worker: a head that
// trickles in, a page that stops reading and a flood of idle connections cost a socket each and
// are bounded in time and count. What it guarantees:
// - a request head is at most kMaxHeadBytes with at most kMaxHeaderFields fields, and must arrive
//   whole within Limits::headTimeout (408 otherwise);
// - a request that announces a body is refused (413) before any of the body is read;
// - requests sent back to back on one connection are answered in order;
// - at most Limits::maxConnections are open: a new one closes the longest idle one first, then the
//   slowest unfinished head, so a new page always gets in;
// - an event stream holds at most two events, shared by every stream: a slow page skips to the
//   newest, and only one that takes nothing for Limits::writeStall is closed;
// - stop() closes every connection and returns at once, whatever the clients do.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "request-head.h"
#include "response.h"
#include "server-limits.h"
#include "upgrade.h"

namespace morvik::view::http {

class Server {
public:
  // Answers one request (GET or HEAD as GET, or another method to refuse); called on the server's
  // thread. `hostAllowed` judges the Host field (421 when false).
  using Handler = std::function<Response(const RequestHead &)>;
  using HostPolicy = std::function<bool(const std::string &host)>;

  // `upgrade` takes WebSocket upgrades over (null: they get 404).
  Server(Handler handler, HostPolicy hostAllowed, Limits limits = {}, std::shared_ptr<UpgradeHandler> upgrade = {});
  ~Server(); // stops
  Server(const Server &) = delete;
  Server &operator=(const Server &) = delete;

  // Listens on host:port (0: any free port) and serves. Empty on success, otherwise the reason.
  std::string start(const std::string &host, uint16_t port);
  void stop();
  uint16_t port() const { return port_; }

  // Hands `event` to every open stream whose start (Response::sequence) or last event is older
  // than `sequence`, so that no stream gets the same event twice; a stream still writing an older
  // one keeps only the newest. Thread-safe; does nothing while the server is not serving.
  void broadcast(uint64_t sequence, std::shared_ptr<const std::string> event);

  // Runs `work` on the server's thread (for the upgrade handler's connections). Thread-safe; does
  // nothing while the server is not serving.
  void post(std::function<void()> work);

  // The bytes all streams hold to send now (events shared by several streams count for each):
  // what a slow page costs. Thread-safe.
  std::size_t streamBytesHeld() const;

private:
  class Core;

  Handler handler_;
  HostPolicy hostAllowed_;
  Limits limits_;
  std::shared_ptr<UpgradeHandler> upgrade_;
  uint16_t port_ = 0;
  mutable std::mutex coreMutex_; // core_ may be reset by stop() while broadcast() runs
  std::unique_ptr<Core> core_;
  std::thread thread_;
};

} // namespace morvik::view::http
