// morvikViewStart / morvikViewStop: one view per process, its sampler and its server.
#include <morvik-link.h>
#include <morvik-view.h>

#include <arpa/inet.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "allowed-hosts.h"
#include "live-source.h"
#include "sampler.h"
#include "view-instance.h"
#include "view-server.h"

namespace {

using morvik::view::Sampler;
using morvik::view::ViewServer;

// Member order matters: the server keeps a reference to the sampler, so the sampler is built first
// and destroyed last. The server's destructor still calls setListener() on it.
struct View {
  explicit View(std::unique_ptr<morvik::view::SnapshotSource> source) : sampler(std::move(source)) {}
  Sampler sampler;
  ViewServer server{sampler};
};

constexpr uint32_t kTeleopCommandTimeoutMs = 500;

std::mutex viewMutex;
std::unique_ptr<View> instance; // guarded by viewMutex
// Atomic so that morvikViewPort() can read it without waiting for viewMutex, which startView()
// holds while the server starts. It is 0 whenever nothing is served.
std::atomic<uint16_t> servedPort{0};

bool isNumericAddress(const std::string &host) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// An IPv6 host gets brackets to keep its colons apart from the port's: "::1" and 8080 give
// "[::1]:8080".
std::string hostPort(const std::string &host, uint16_t port) {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

} // namespace

int morvik::view::startView(const char *bindAddress, uint16_t port, std::unique_ptr<SnapshotSource> source) {
  std::lock_guard lock(viewMutex);
  std::string host = bindAddress == nullptr ? "127.0.0.1" : bindAddress;
  if (host == "localhost") {
    host = "127.0.0.1";
  }
  if (!source) {
    std::fprintf(stderr, "morvik-view: cannot serve on %s: nothing to show\n", hostPort(host, port).c_str());
    return -1;
  }
  if (instance) {
    std::fprintf(stderr, "morvik-view: cannot serve on %s: already serving on port %u\n",
                 hostPort(host, port).c_str(), static_cast<unsigned>(servedPort.load()));
    return -1;
  }
  if (!isNumericAddress(host)) {
    std::fprintf(stderr, "morvik-view: cannot serve on '%s': not a numeric IPv4 or IPv6 address\n",
                 host.c_str());
    return -1;
  }
  // Only a timeout of 0 is replaced; one the program has already set stays.
  if (morvik::view::foxgloveTeleop() && getCommandTimeout() == 0) {
    setCommandTimeout(kTeleopCommandTimeoutMs); // a closed panel, or a lost client, stops its robot
  }
  // ViewServer's constructor reads the teleop switch here to decide whether its hub gets a drive
  // function. The view stays local until the server runs, so a failed start destroys it with its
  // source and leaves `instance` empty for another try.
  auto started = std::make_unique<View>(std::move(source));
  const std::string failure = started->server.start(host, port);
  if (!failure.empty()) {
    std::fprintf(stderr, "morvik-view: cannot serve on %s: %s\n", hostPort(host, port).c_str(),
                 failure.c_str());
    return -1;
  }
  // Asked of the server because a requested port of 0 means any free one.
  servedPort = started->server.port();
  instance = std::move(started);
  return 0;
}

// The lock keeps morvikViewStop() from destroying the view during the call.
std::size_t morvik::view::streamBytesHeld() {
  std::lock_guard lock(viewMutex);
  return instance ? instance->server.streamBytesHeld() : 0;
}

extern "C" {

int morvikViewStart(const char *bindAddress, uint16_t port) {
  return morvik::view::startView(bindAddress, port, std::make_unique<morvik::view::LiveSource>());
}

void morvikViewStop(void) {
  std::lock_guard lock(viewMutex);
  if (!instance) {
    return;
  }
  // Streams first, so that no worker waits for a snapshot while the server drains.
  instance->sampler.stop();
  instance->server.stop();
  instance.reset();
  servedPort = 0;
}

int morvikViewAllowHost(const char *name) {
  return name != nullptr && morvik::view::allowHostName(name) ? 0 : -1;
}

// Takes effect at the next start; a view already serving keeps the hub it was built with.
void morvikViewFoxgloveTeleop(int enabled) {
  morvik::view::setFoxgloveTeleop(enabled != 0);
}

int morvikViewAllowOrigin(const char *origin) {
  return origin != nullptr && morvik::view::allowOrigin(origin) ? 0 : -1;
}

uint16_t morvikViewPort(void) {
  return servedPort;
}

} // extern "C"
