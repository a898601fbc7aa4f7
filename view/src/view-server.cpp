#include "view-server.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>

#include "page-assets.h"
#include "sampler.h"
#include "true-poses.h"

namespace morvik::view {

namespace {

using namespace std::chrono_literals;

// One worker per connection: every open page holds one for its stream and briefly one more.
constexpr size_t kWorkers = ViewServer::kMaxStreams + 16;
// A browser that stops reading (or vanished without closing) fails its next write after this,
// which frees its worker; the other pages never wait for it.
constexpr time_t kWriteTimeoutSec = 1;
constexpr time_t kReadTimeoutSec = 2;
constexpr int kSendBufferBytes = 128 * 1024; // several snapshots of 100 robots (the kernel doubles it)
constexpr time_t kKeepAliveSec = 2;
// A stream waits at most this long for a snapshot before it checks whether it is still wanted.
constexpr auto kStreamPoll = 500ms;

// The page loads nothing from elsewhere; the browser enforces it too.
constexpr const char *kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self' data:";

// Set on the listening socket; every accepted connection inherits them.
void listeningSocketOptions(int sock) {
  const int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  // A bounded send buffer: a page that stopped reading fills it within seconds and is dropped,
  // instead of the kernel queueing megabytes of snapshots for it.
  const int sendBuffer = kSendBufferBytes;
  setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
  // A send that cannot finish gives up too (the server's own timeout only guards the wait before it).
  const timeval limit{kWriteTimeoutSec, 0};
  setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

const char *const kRoutes[] = {"/", "/api/robots", "/api/arena", "/events"};

bool isKnownPath(const std::string &path) {
  for (const char *route : kRoutes) {
    if (path == route) {
      return true;
    }
  }
  for (size_t i = 0; i < kPageAssetCount; ++i) {
    if (path == kPageAssets[i].path) {
      return true;
    }
  }
  return false;
}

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

ViewServer::ViewServer(Sampler &sampler) : sampler_(sampler), server_(std::make_unique<httplib::Server>()) {
  server_->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  server_->set_write_timeout(kWriteTimeoutSec, 0);
  server_->set_read_timeout(kReadTimeoutSec, 0);
  server_->set_keep_alive_timeout(kKeepAliveSec);
  server_->set_tcp_nodelay(true);
  server_->set_socket_options(listeningSocketOptions);
  addRoutes();
}

ViewServer::~ViewServer() {
  stop();
}

void ViewServer::addRoutes() {
  for (size_t i = 0; i < kPageAssetCount; ++i) {
    const PageAsset &asset = kPageAssets[i];
    server_->Get(asset.path, [&asset](const httplib::Request &, httplib::Response &res) {
      res.set_content(reinterpret_cast<const char *>(asset.data), asset.size, asset.contentType);
      res.set_header("Content-Security-Policy", kContentSecurityPolicy);
      res.set_header("Cache-Control", "no-cache");
    });
  }

  server_->Get("/api/robots", [this](const httplib::Request &, httplib::Response &res) {
    res.set_content(*sampler_.latest().json, "application/json");
    res.set_header("Cache-Control", "no-store");
  });

  server_->Get("/events", [this](const httplib::Request &, httplib::Response &res) {
    if (streams_.fetch_add(1) >= kMaxStreams) {
      streams_.fetch_sub(1);
      res.status = 503;
      res.set_content("too many open pages\n", "text/plain");
      return;
    }
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, sent = uint64_t{0}, first = true](size_t, httplib::DataSink &sink) mutable {
          if (first) {
            // Reconnect soon after the process comes back; then the snapshot at hand.
            first = false;
            Sampler::Snapshot now = sampler_.latest();
            sent = now.number;
            const std::string event = "retry: 1000\ndata: " + *now.json + "\n\n";
            return sink.write(event.data(), event.size());
          }
          Sampler::Snapshot next = sampler_.waitNewer(sent, kStreamPoll);
          if (!next.json) {
            return !sampler_.stopping(); // no snapshot yet: the server checks the connection and asks again
          }
          sent = next.number;
          const std::string event = "data: " + *next.json + "\n\n";
          return sink.write(event.data(), event.size());
        },
        [this](bool) { streams_.fetch_sub(1); });
  });

  server_->Get("/api/arena", [](const httplib::Request &, httplib::Response &res) {
    if (!truePosesAvailable()) {
      res.status = 404;
      res.set_content("no simulated arena: positions are odometry\n", "text/plain");
      return;
    }
    const ArenaGeometry g = arenaGeometry();
    const nlohmann::ordered_json json{{"side_mm", g.side},
                                      {"ring_centre_mm", {g.ringCentreX, g.ringCentreY}},
                                      {"ring_radius_mm", g.ringRadius},
                                      {"charger_mm", {g.chargerX0, g.chargerY0, g.chargerX1, g.chargerY1}}};
    res.set_content(json.dump(), "application/json");
  });

  // Commands for the source (a replay's play, pause, seek). A page of another origin cannot send the
  // header without a preflight, which this server never grants.
  server_->Post(R"(/api/control/([a-z-]+))", [this](const httplib::Request &req, httplib::Response &res) {
    if (req.get_header_value("X-Morvik-View") != "1") {
      res.status = 403;
      res.set_content("commands need the header X-Morvik-View: 1\n", "text/plain");
      return;
    }
    std::map<std::string, std::string> arguments;
    for (const auto &[name, value] : req.params) {
      arguments[name] = value;
    }
    const SnapshotSource::ControlReply reply = sampler_.control(req.matches[1], arguments);
    res.status = reply.status;
    res.set_content(reply.body, reply.status == 200 ? "application/json" : "text/plain");
    res.set_header("Cache-Control", "no-store");
  });

  // Everything else here is read-only: other methods on a known path are not allowed.
  auto notAllowed = [](const httplib::Request &req, httplib::Response &res) {
    if (!isKnownPath(req.path)) {
      res.status = 404;
      res.set_content("not found\n", "text/plain");
      return;
    }
    res.status = 405;
    res.set_header("Allow", "GET, HEAD");
    res.set_content("method not allowed\n", "text/plain");
  };
  server_->Post(".*", notAllowed);
  server_->Put(".*", notAllowed);
  server_->Patch(".*", notAllowed);
  server_->Delete(".*", notAllowed);
  server_->Options(".*", notAllowed);

  server_->set_error_handler([](const httplib::Request &, httplib::Response &res) {
    if (res.body.empty()) {
      res.set_content(std::to_string(res.status) + "\n", "text/plain");
    }
  });
}

std::string ViewServer::start(const std::string &host, uint16_t port) {
  errno = 0;
  int bound = port;
  if (port == 0) {
    bound = server_->bind_to_any_port(host);
    if (bound <= 0) {
      return bindFailure(errno, host, port);
    }
  } else if (!server_->bind_to_port(host, port)) {
    return bindFailure(errno, host, port);
  }
  port_ = static_cast<uint16_t>(bound);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only closes a server that runs; wait for it so that an early stop cannot be lost.
  while (!server_->is_running()) {
    std::this_thread::sleep_for(1ms);
  }
  return {};
}

void ViewServer::stop() {
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
  port_ = 0;
}

} // namespace morvik::view
