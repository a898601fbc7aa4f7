// The HTTP side of the view: the page, one snapshot, and the event stream, on Debian's cpp-httplib.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace morvik::view {

class Sampler;

class ViewServer {
public:
  // Streams open at once; more get 503 so that the workers are never all taken by streams.
  static constexpr int kMaxStreams = 48;

  explicit ViewServer(Sampler &sampler);
  ~ViewServer();
  ViewServer(const ViewServer &) = delete;
  ViewServer &operator=(const ViewServer &) = delete;

  // Listens on host:port (0: any free port) and serves on a thread of its own. Empty on success,
  // otherwise the reason in a few words.
  std::string start(const std::string &host, uint16_t port);
  void stop();
  uint16_t port() const { return port_; }

private:
  void addRoutes();

  Sampler &sampler_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::atomic<int> streams_{0};
  uint16_t port_ = 0;
};

} // namespace morvik::view
