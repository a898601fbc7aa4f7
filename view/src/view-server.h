// The HTTP side of the view: the page, one snapshot, the event stream, the source's commands and
// the Foxglove WebSocket, on the view's own small server (http/).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foxglove/foxglove-hub.h"
#include "http/http-server.h"

namespace morvik::view {

class Sampler;
struct PageAsset;

class ViewServer {
public:
  // Streams open at once; more get 503.
  static constexpr int kMaxStreams = 48;

  explicit ViewServer(Sampler &sampler);
  ~ViewServer();
  ViewServer(const ViewServer &) = delete;
  ViewServer &operator=(const ViewServer &) = delete;

  // Listens on host (numeric) and port (0: any free port) and serves on a thread of its own; each
  // new snapshot goes to the event streams as the sampler takes it. Empty on success, otherwise the
  // reason in a few words.
  std::string start(const std::string &host, uint16_t port);
  void stop();
  uint16_t port() const { return server_.port(); }
  // What the event streams hold to send now, in bytes (see http::Server::streamBytesHeld).
  std::size_t streamBytesHeld() const { return server_.streamBytesHeld(); }

private:
  struct Route {
    std::string path;
    http::Response (ViewServer::*answer)(const http::RequestHead &);
    const PageAsset *asset; // the page's files; null for the others
  };

  std::vector<Route> routes() const;
  http::Response route(const http::RequestHead &request);
  http::Response pageFile(const PageAsset &asset) const;
  http::Response snapshot(const http::RequestHead &request);
  http::Response events(const http::RequestHead &request);
  http::Response arena(const http::RequestHead &request);
  http::Response control(const http::RequestHead &request);
  bool hostAllowed(const std::string &host) const;

  Sampler &sampler_;
  const std::vector<Route> routes_;
  std::string boundHost_;
  std::shared_ptr<foxglove::Hub> foxglove_; // the Foxglove WebSocket on the same port
  http::Server server_;
};

} // namespace morvik::view
