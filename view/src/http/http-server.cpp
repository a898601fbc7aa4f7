#include "http-server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdio>
#include <exception>
#include <vector>

#include "asio.h"
#include "listener.h"
#include "session.h"

namespace morvik::view::http {

namespace {

constexpr std::chrono::milliseconds kAcceptPause{100}; // out of file descriptors: try again after this
constexpr int kSendBufferBytes = 128 * 1024;           // several snapshots of 100 robots
constexpr int kBacklog = 128;

void report(const std::string &what) {
  std::fprintf(stderr, "morvik-view: %s\n", what.c_str());
}

} // namespace

// The io_context, the listening socket and the sessions; everything but broadcast() runs on the
// server's thread.
class Server::Core {
public:
  Core(Server &server, int listenFd) : acceptor_(io_), acceptPause_(io_) {
    shared_.handler = server.handler_;
    shared_.hostAllowed = server.hostAllowed_;
    shared_.limits = server.limits_;
    shared_.upgrade = server.upgrade_;
    error_code error;
    const bool v6 = [&] {
      sockaddr_storage bound{};
      socklen_t length = sizeof bound;
      getsockname(listenFd, reinterpret_cast<sockaddr *>(&bound), &length);
      return bound.ss_family == AF_INET6;
    }();
    acceptor_.assign(v6 ? tcp::v6() : tcp::v4(), listenFd, error);
    failure_ = error ? error.message() : "";
  }
  Core(const Core &) = delete;
  Core &operator=(const Core &) = delete;
  ~Core() {
    // The loop has stopped: every session closes now; the work they had under way goes with the
    // io_context, before the shared state they use.
    error_code ignored;
    acceptor_.close(ignored);
    for (const auto &session : openSessions()) {
      session->close();
    }
    if (shared_.upgrade) {
      shared_.upgrade->closeAll();
    }
  }

  asio::io_context &io() { return io_; }

  const std::string &failure() const { return failure_; }

  void run() {
    accept();
    for (;;) {
      try {
        io_.run();
        return; // stopped
      } catch (const std::exception &e) {
        // A fault in one connection's work: said, and the others go on.
        report(std::string("the server's loop failed and goes on: ") + e.what());
      }
    }
  }

  void stop() { io_.stop(); }

  void broadcast(uint64_t sequence, std::shared_ptr<const std::string> event) {
    {
      std::lock_guard lock(latestMutex_);
      latest_ = {sequence, std::move(event)};
      if (posted_) {
        return; // the loop has not taken the last one yet: it takes this one in its place
      }
      posted_ = true;
    }
    asio::post(io_, [this] { deliver(); });
  }

  std::size_t streamBytes() const { return shared_.streamBytes; }

private:
  void deliver() {
    std::pair<uint64_t, std::shared_ptr<const std::string>> event;
    {
      std::lock_guard lock(latestMutex_);
      event.swap(latest_);
      posted_ = false;
    }
    if (!event.second) {
      return;
    }
    for (const auto &session : openSessions()) {
      session->offer(event.first, event.second);
    }
  }

  // A copy: a session may close, and leave the list, while it is being gone through.
  std::vector<std::shared_ptr<Session>> openSessions() const { return {shared_.open.begin(), shared_.open.end()}; }

  void accept() {
    acceptor_.async_accept([this](const error_code &error, tcp::socket socket) {
      if (error == asio::error::operation_aborted) {
        return;
      }
      if (error) {
        const bool outOfDescriptors = error == asio::error::no_descriptors || error == asio::error::no_buffer_space ||
                                      error == asio::error::no_memory || error.value() == ENFILE;
        if (outOfDescriptors) {
          evictOne(); // make room, and wait a moment rather than spin on the listening socket
        } else if (error != asio::error::connection_aborted) {
          report("accepting a connection failed: " + error.message());
        }
        acceptPause_.expires_after(kAcceptPause);
        acceptPause_.async_wait([this](const error_code &paused) {
          if (!paused) {
            accept();
          }
        });
        return;
      }
      admit(std::move(socket));
      accept();
    });
  }

  void admit(tcp::socket socket) {
    if (shared_.open.size() >= shared_.limits.maxConnections && !evictOne()) {
      return; // every connection is a stream or an answer in flight: the new one is closed
    }
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    // A bounded send buffer: a page that stopped reading fills it within seconds and is dropped.
    socket.set_option(asio::socket_base::send_buffer_size(kSendBufferBytes), ignored);
    std::make_shared<Session>(std::move(socket), shared_)->start();
  }

  // Closes the connection that matters least: the longest idle one, else the slowest unfinished
  // head, else one whose last answer is going out. Streams are never taken (they have their own cap).
  bool evictOne() {
    std::shared_ptr<Session> best;
    for (const auto &s : shared_.open) {
      const int rank = s->evictionRank();
      if (rank == 0) {
        continue;
      }
      if (best == nullptr || rank > best->evictionRank() || (rank == best->evictionRank() && s->since() < best->since())) {
        best = s;
      }
    }
    if (best == nullptr) {
      return false;
    }
    best->close();
    return true;
  }

  SessionShared shared_; // before the io_context: the sessions it holds use it as they go
  asio::io_context io_{1};
  tcp::acceptor acceptor_;
  asio::steady_timer acceptPause_;
  std::string failure_;
  std::mutex latestMutex_;
  std::pair<uint64_t, std::shared_ptr<const std::string>> latest_; // guarded by latestMutex_
  bool posted_ = false;                                            // guarded by latestMutex_
};

Server::Server(Handler handler, HostPolicy hostAllowed, Limits limits, std::shared_ptr<UpgradeHandler> upgrade)
    : handler_(std::move(handler)), hostAllowed_(std::move(hostAllowed)), limits_(limits), upgrade_(std::move(upgrade)) {}

Server::~Server() {
  stop();
}

std::string Server::start(const std::string &host, uint16_t port) {
  if (core_) {
    return "already serving";
  }
  Listener listener = listenOn(host, port, kBacklog);
  if (listener.fd < 0) {
    return listener.failure;
  }
  auto core = std::make_unique<Core>(*this, listener.fd);
  if (!core->failure().empty()) {
    return core->failure();
  }
  port_ = listener.port;
  {
    std::lock_guard lock(coreMutex_);
    core_ = std::move(core);
  }
  thread_ = std::thread([core = core_.get()] { core->run(); });
  return {};
}

void Server::stop() {
  if (!core_) {
    return;
  }
  core_->stop();
  thread_.join();
  std::unique_ptr<Core> stopped;
  {
    std::lock_guard lock(coreMutex_);
    stopped = std::move(core_);
  }
  stopped.reset(); // closes every connection and the listening socket
  port_ = 0;
}

void Server::broadcast(uint64_t sequence, std::shared_ptr<const std::string> event) {
  std::lock_guard lock(coreMutex_);
  if (core_) {
    core_->broadcast(sequence, std::move(event));
  }
}

void Server::post(std::function<void()> work) {
  std::lock_guard lock(coreMutex_);
  if (core_) {
    asio::post(core_->io(), std::move(work));
  }
}

std::size_t Server::streamBytesHeld() const {
  std::lock_guard lock(coreMutex_);
  return core_ ? core_->streamBytes() : 0;
}

} // namespace morvik::view::http
