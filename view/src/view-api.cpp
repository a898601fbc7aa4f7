// morvikViewStart / morvikViewStop: one view per process, its sampler and its server.
#include <morvik-view.h>

#include <arpa/inet.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "sampler.h"
#include "view-server.h"

namespace {

using morvik::view::Sampler;
using morvik::view::ViewServer;

struct View {
  Sampler sampler;
  ViewServer server{sampler};
};

std::mutex viewMutex;
std::unique_ptr<View> view; // guarded by viewMutex
std::atomic<uint16_t> servedPort{0};

bool isNumericAddress(const std::string &host) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

std::string hostPort(const std::string &host, uint16_t port) {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

} // namespace

extern "C" {

int morvikViewStart(const char *bindAddress, uint16_t port) {
  std::lock_guard lock(viewMutex);
  std::string host = bindAddress == nullptr ? "127.0.0.1" : bindAddress;
  if (host == "localhost") {
    host = "127.0.0.1";
  }
  if (view) {
    std::fprintf(stderr, "morvik-view: cannot serve on %s: already serving on port %u\n",
                 hostPort(host, port).c_str(), static_cast<unsigned>(servedPort.load()));
    return -1;
  }
  if (!isNumericAddress(host)) {
    std::fprintf(stderr, "morvik-view: cannot serve on '%s': not a numeric IPv4 or IPv6 address\n",
                 host.c_str());
    return -1;
  }
  auto started = std::make_unique<View>();
  const std::string failure = started->server.start(host, port);
  if (!failure.empty()) {
    std::fprintf(stderr, "morvik-view: cannot serve on %s: %s\n", hostPort(host, port).c_str(),
                 failure.c_str());
    return -1;
  }
  servedPort = started->server.port();
  view = std::move(started);
  return 0;
}

void morvikViewStop(void) {
  std::lock_guard lock(viewMutex);
  if (!view) {
    return;
  }
  // Streams first, so that no worker waits for a snapshot while the server drains.
  view->sampler.stop();
  view->server.stop();
  view.reset();
  servedPort = 0;
}

uint16_t morvikViewPort(void) {
  return servedPort;
}

} // extern "C"
