#include "http-server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "listener.h"

namespace morvik::view::http {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::size_t kInCapacity = 2 * kMaxHeadBytes; // pipelined heads waiting to be answered
constexpr std::size_t kOutPause = 256 * 1024;          // answers waiting before more requests are read
constexpr std::size_t kMaxDrainBytes = 64 * 1024;      // discarded after a refusal before closing
constexpr milliseconds kDrainTime{1000};               // the refused client's time to read the answer
constexpr milliseconds kAcceptPause{100};              // out of file descriptors: try again after this
constexpr int kSendBufferBytes = 128 * 1024;           // several snapshots of 100 robots
constexpr int kBacklog = 128;
constexpr std::size_t kPendingBroadcasts = 16;         // the loop is late: older events are dropped
// Connections taken per turn of the loop: in a flood of new ones, those already taken are read (and
// usually answered) before more arrive to push them out.
constexpr int kAcceptsPerTurn = 16;

int64_t msUntil(Clock::time_point now, Clock::time_point then) {
  return std::max<int64_t>(0, std::chrono::duration_cast<milliseconds>(then - now).count() + 1);
}

} // namespace

struct Server::Connection {
  enum class State {
    Reading,   // waiting for (or answering) requests
    Streaming, // an endless stream: only broadcasts go out, whatever comes in is discarded
    Finishing, // the last answer goes out, then the write side closes
    Draining,  // write side closed: what the client still sends is discarded until it closes
  };

  explicit Connection(int socket, Clock::time_point now) : fd(socket), awaitingSince(now), lastProgress(now) {}
  ~Connection() { close(fd); }
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;

  std::size_t pendingOut() const { return out.size() - outAt; }
  bool idle() const { return state == State::Reading && in.empty() && served && pendingOut() == 0; }

  int fd;
  State state = State::Reading;
  std::string in;
  std::string out;
  std::size_t outAt = 0;
  uint32_t watched = 0;    // the events epoll reports for it now
  bool chunked = false;    // a stream framed in chunks (HTTP/1.1)
  uint64_t sequence = 0;   // a stream: the last event it was given
  bool served = false;     // answered at least one request
  bool peerClosed = false; // the client closed its side
  bool dead = false;
  std::size_t drained = 0;
  Clock::time_point awaitingSince; // when the current request's first byte began to be awaited
  Clock::time_point lastProgress;  // the client last took bytes (or answers began to wait)
  Clock::time_point drainUntil;
};

class Server::Loop {
public:
  Loop(Server &server, int listenFd)
      : server_(server), listen_(listenFd), wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
        epoll_(epoll_create1(EPOLL_CLOEXEC)) {
    epoll_event wake{EPOLLIN, {.ptr = &wakeTag_}};
    epoll_event listen{EPOLLIN, {.ptr = &listenTag_}};
    ready_ = wake_ >= 0 && epoll_ >= 0 && epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &wake) == 0 &&
             epoll_ctl(epoll_, EPOLL_CTL_ADD, listen_, &listen) == 0;
  }
  ~Loop() {
    connections_.clear();
    close(listen_);
    for (int fd : {wake_, epoll_}) {
      if (fd >= 0) {
        close(fd);
      }
    }
  }
  Loop(const Loop &) = delete;
  Loop &operator=(const Loop &) = delete;

  bool ready() const { return ready_; }

  void run();

  void requestStop() {
    stopping_ = true;
    wake();
  }

  void broadcast(uint64_t sequence, std::string data) {
    {
      std::lock_guard lock(mutex_);
      pending_.emplace_back(sequence, std::move(data));
      if (pending_.size() > kPendingBroadcasts) {
        pending_.erase(pending_.begin());
      }
    }
    wake();
  }

private:
  void wake() {
    const uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
  }

  void deliverBroadcasts(Clock::time_point now);
  void acceptAll(Clock::time_point now);
  bool evictOne();
  void readFrom(Connection &c);
  void flush(Connection &c, Clock::time_point now);
  void process(Connection &c, Clock::time_point now);
  void answer(Connection &c, const RequestHead &head, Clock::time_point now);
  void queue(Connection &c, const std::string &bytes, Clock::time_point now);
  void refuse(Connection &c, Response response, Clock::time_point now);
  void expire(Connection &c, Clock::time_point now);
  int64_t nextTimeoutMs(Clock::time_point now) const;
  void bury(Connection &c);
  void watch(Connection &c);
  void watchListener(Clock::time_point now);

  Server &server_;
  int listen_;
  int wake_;
  int epoll_;
  bool ready_ = false;
  bool listening_ = true; // the listening socket is in the epoll set with EPOLLIN
  char wakeTag_ = 0, listenTag_ = 0; // what epoll hands back for those two
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::pair<uint64_t, std::string>> pending_; // guarded by mutex_
  std::vector<std::unique_ptr<Connection>> connections_;
  std::size_t streams_ = 0;
  Clock::time_point acceptPausedUntil{};
};

void Server::Loop::run() {
  constexpr int kEvents = 64;
  epoll_event events[kEvents];
  while (!stopping_) {
    Clock::time_point now = Clock::now();
    for (auto &c : connections_) {
      expire(*c, now);
    }
    connections_.erase(std::remove_if(connections_.begin(), connections_.end(), [this](const auto &c) {
                         if (c->dead) {
                           bury(*c);
                         }
                         return c->dead;
                       }),
                       connections_.end());
    for (auto &c : connections_) {
      watch(*c);
    }
    watchListener(now);

    const int64_t timeout = std::min<int64_t>(nextTimeoutMs(now), 1000);
    const int ready = epoll_wait(epoll_, events, kEvents, static_cast<int>(timeout));
    if (ready < 0 && errno != EINTR) {
      break;
    }
    now = Clock::now();
    bool accept = false;
    for (int i = 0; i < ready; ++i) {
      void *tag = events[i].data.ptr;
      if (tag == &wakeTag_) {
        uint64_t count = 0;
        (void)!read(wake_, &count, sizeof count);
        deliverBroadcasts(now);
        continue;
      }
      if (tag == &listenTag_) {
        accept = true; // last: a flood of new connections must not push out those being read
        continue;
      }
      Connection &c = *static_cast<Connection *>(tag);
      const uint32_t got = events[i].events;
      if (c.dead) {
        continue;
      }
      if (got & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
        readFrom(c);
      }
      if (!c.dead && (got & EPOLLOUT)) {
        flush(c, now);
      }
      if (!c.dead) {
        process(c, now);
      }
    }
    if (accept) {
      acceptAll(now);
    }
  }
}

// Asks epoll for what the connection waits for now: requests (or the client's close), room to send.
void Server::Loop::watch(Connection &c) {
  uint32_t wanted = 0;
  const bool wantsRequests = c.state == Connection::State::Reading && c.in.size() < kInCapacity &&
                             c.pendingOut() < kOutPause && !c.peerClosed;
  if (wantsRequests || c.state == Connection::State::Streaming || c.state == Connection::State::Draining) {
    wanted |= EPOLLIN;
  }
  if (c.pendingOut() > 0) {
    wanted |= EPOLLOUT;
  }
  if (wanted != c.watched) {
    epoll_event e{wanted, {.ptr = &c}};
    if (epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &e) == 0) {
      c.watched = wanted;
    } else {
      c.dead = true;
    }
  }
}

void Server::Loop::watchListener(Clock::time_point now) {
  const bool wanted = now >= acceptPausedUntil;
  if (wanted != listening_) {
    epoll_event e{wanted ? static_cast<uint32_t>(EPOLLIN) : 0u, {.ptr = &listenTag_}};
    epoll_ctl(epoll_, EPOLL_CTL_MOD, listen_, &e);
    listening_ = wanted;
  }
}

void Server::Loop::bury(Connection &c) {
  if (c.state == Connection::State::Streaming) {
    --streams_;
  }
  c.state = Connection::State::Draining; // counted once
}

void Server::Loop::deliverBroadcasts(Clock::time_point now) {
  std::vector<std::pair<uint64_t, std::string>> events;
  {
    std::lock_guard lock(mutex_);
    events.swap(pending_);
  }
  for (const auto &[sequence, data] : events) {
    for (auto &c : connections_) {
      if (c->dead || c->state != Connection::State::Streaming || c->sequence >= sequence) {
        continue;
      }
      c->sequence = sequence;
      if (c->pendingOut() + data.size() > server_.limits_.maxStreamBacklog) {
        c->dead = true; // it does not keep up: dropped, not queued without end
        continue;
      }
      queue(*c, c->chunked ? chunk(data) : data, now);
    }
  }
  for (auto &c : connections_) {
    if (!c->dead && c->pendingOut() > 0) {
      flush(*c, now);
    }
  }
}

void Server::Loop::acceptAll(Clock::time_point now) {
  for (int taken = 0; taken < kAcceptsPerTurn; ++taken) {
    const int fd = accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors: make room and wait a moment rather than spin on the listening socket.
        evictOne();
        acceptPausedUntil = now + kAcceptPause;
      }
      return;
    }
    std::size_t live = 0;
    for (const auto &c : connections_) {
      live += c->dead ? 0 : 1;
    }
    if (live >= server_.limits_.maxConnections && !evictOne()) {
      close(fd); // every connection is a stream or an answer in flight
      continue;
    }
    const int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    // A bounded send buffer: a page that stopped reading fills it within seconds and is dropped.
    const int sendBuffer = kSendBufferBytes;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    auto c = std::make_unique<Connection>(fd, now);
    epoll_event e{EPOLLIN, {.ptr = c.get()}};
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e) != 0) {
      continue; // closed by the destructor
    }
    c->watched = EPOLLIN;
    connections_.push_back(std::move(c));
  }
}

// Closes the connection that matters least: the longest idle one, else the slowest unfinished
// head, else one whose last answer is going out. Streams are never taken (they have their own cap).
bool Server::Loop::evictOne() {
  auto rank = [](const Connection &c) {
    if (c.dead || c.state == Connection::State::Streaming) {
      return 0;
    }
    if (c.idle()) {
      return 3;
    }
    if (c.state == Connection::State::Reading && c.pendingOut() == 0) {
      return 2;
    }
    return 1;
  };
  auto best = connections_.end();
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    const int r = rank(**it);
    if (r == 0) {
      continue;
    }
    if (best == connections_.end() || r > rank(**best) ||
        (r == rank(**best) && (*it)->awaitingSince < (*best)->awaitingSince)) {
      best = it;
    }
  }
  if (best == connections_.end()) {
    return false;
  }
  bury(**best);
  connections_.erase(best);
  return true;
}

void Server::Loop::readFrom(Connection &c) {
  char buffer[16 * 1024];
  for (;;) {
    std::size_t room = sizeof buffer;
    if (c.state == Connection::State::Reading) {
      if (c.in.size() >= kInCapacity || c.peerClosed) {
        return;
      }
      room = std::min(room, kInCapacity - c.in.size());
    }
    const ssize_t got = recv(c.fd, buffer, room, MSG_DONTWAIT);
    if (got == 0) {
      c.peerClosed = true;
      // A client may send its request and close its side: it still gets the answer.
      if (c.state != Connection::State::Reading && c.state != Connection::State::Finishing) {
        c.dead = true;
      }
      return;
    }
    if (got < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        c.dead = true;
      }
      return;
    }
    switch (c.state) {
    case Connection::State::Reading:
      c.in.append(buffer, static_cast<std::size_t>(got));
      break;
    case Connection::State::Draining:
      c.drained += static_cast<std::size_t>(got);
      if (c.drained > kMaxDrainBytes) {
        c.dead = true;
        return;
      }
      break;
    default:
      break; // a stream or a refusal on its way: nothing more is read from it
    }
  }
}

void Server::Loop::queue(Connection &c, const std::string &bytes, Clock::time_point now) {
  if (c.pendingOut() == 0) {
    c.out.clear();
    c.outAt = 0;
    c.lastProgress = now; // the stall clock starts when something waits
  }
  c.out += bytes;
}

void Server::Loop::flush(Connection &c, Clock::time_point now) {
  while (c.pendingOut() > 0) {
    const ssize_t sent = send(c.fd, c.out.data() + c.outAt, c.pendingOut(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        c.dead = true;
      }
      return;
    }
    c.outAt += static_cast<std::size_t>(sent);
    c.lastProgress = now;
  }
  c.out.clear();
  c.outAt = 0;
  if (c.state == Connection::State::Finishing) {
    // Closing with unread bytes would reset the connection and could destroy the answer in
    // flight; close the write side and let the client read it first.
    shutdown(c.fd, SHUT_WR);
    c.state = Connection::State::Draining;
    c.drainUntil = now + kDrainTime;
    if (c.peerClosed) {
      c.dead = true;
    }
  }
}

void Server::Loop::refuse(Connection &c, Response response, Clock::time_point now) {
  queue(c, responseHead(response, static_cast<long long>(response.body.size()), false, false) + response.body, now);
  c.in.clear();
  c.state = Connection::State::Finishing;
  flush(c, now);
}

void Server::Loop::process(Connection &c, Clock::time_point now) {
  while (c.state == Connection::State::Reading && !c.dead && !c.in.empty() && c.pendingOut() < kOutPause) {
    RequestHead head;
    const ParseResult parsed = parseRequestHead(c.in, head);
    if (parsed.kind == ParseResult::Incomplete) {
      break;
    }
    if (parsed.kind == ParseResult::Bad) {
      refuse(c, textResponse(parsed.status, parsed.reason), now);
      return;
    }
    c.in.erase(0, parsed.consumed);
    answer(c, head, now);
    c.served = true;
    c.awaitingSince = now; // the next request's time starts now
  }
  if (c.state == Connection::State::Reading && c.peerClosed && c.pendingOut() == 0) {
    c.dead = true; // everything it asked for is answered (a partial head is never finished)
  }
  if (!c.dead && c.pendingOut() > 0) {
    flush(c, now);
  }
}

void Server::Loop::answer(Connection &c, const RequestHead &head, Clock::time_point now) {
  if (head.announcesBody()) {
    refuse(c, textResponse(413, "request bodies are not accepted"), now);
    return;
  }
  const auto host = head.fields.find("host");
  if (host == head.fields.end() && head.minorVersion == 1) {
    refuse(c, textResponse(400, "the Host field is missing"), now);
    return;
  }
  if (host != head.fields.end() && !server_.hostAllowed_(host->second)) {
    refuse(c, textResponse(421, "this server does not answer for " + host->second), now);
    return;
  }
  Response response = server_.handler_(head);
  const bool isHead = head.method == "HEAD";
  if (response.stream && !isHead) {
    if (streams_ >= server_.limits_.maxStreams) {
      response = textResponse(503, "too many open pages");
    } else {
      c.chunked = head.minorVersion == 1;
      c.sequence = response.sequence;
      queue(c, responseHead(response, -1, c.chunked, c.chunked), now);
      queue(c, c.chunked ? chunk(response.body) : response.body, now);
      c.state = Connection::State::Streaming;
      c.in.clear();
      ++streams_;
      return;
    }
  }
  const bool keepAlive = head.keepAlive() && !response.stream;
  const long long length = response.stream ? -1 : static_cast<long long>(response.body.size());
  queue(c, responseHead(response, length, response.stream, keepAlive), now);
  if (!isHead) {
    queue(c, response.body, now);
  }
  if (!keepAlive) {
    c.in.clear();
    c.state = Connection::State::Finishing;
  }
}

void Server::Loop::expire(Connection &c, Clock::time_point now) {
  const Limits &limits = server_.limits_;
  if (c.dead) {
    return;
  }
  if (c.pendingOut() > 0 && now - c.lastProgress > limits.writeStall) {
    c.dead = true; // the client takes nothing
    return;
  }
  switch (c.state) {
  case Connection::State::Reading:
    if (c.pendingOut() > 0) {
      return;
    }
    if (c.in.empty()) {
      // Nothing of a request yet (kept alive, or a browser's spare connection): closed quietly.
      if (now - c.awaitingSince > (c.served ? limits.idleTimeout : limits.headTimeout)) {
        c.dead = true;
      }
    } else if (now - c.awaitingSince > limits.headTimeout) {
      refuse(c, textResponse(408, "the request took too long to arrive"), now);
    }
    return;
  case Connection::State::Draining:
    if (now >= c.drainUntil) {
      c.dead = true;
    }
    return;
  default:
    return;
  }
}

int64_t Server::Loop::nextTimeoutMs(Clock::time_point now) const {
  const Limits &limits = server_.limits_;
  int64_t next = 1000;
  for (const auto &c : connections_) {
    if (c->pendingOut() > 0) {
      next = std::min(next, msUntil(now, c->lastProgress + limits.writeStall));
    }
    if (c->state == Connection::State::Reading && c->pendingOut() == 0) {
      const auto limit = c->in.empty() && c->served ? limits.idleTimeout : limits.headTimeout;
      next = std::min(next, msUntil(now, c->awaitingSince + limit));
    } else if (c->state == Connection::State::Draining) {
      next = std::min(next, msUntil(now, c->drainUntil));
    }
  }
  if (now < acceptPausedUntil) {
    next = std::min(next, msUntil(now, acceptPausedUntil));
  }
  return next;
}

Server::Server(Handler handler, HostPolicy hostAllowed, Limits limits)
    : handler_(std::move(handler)), hostAllowed_(std::move(hostAllowed)), limits_(limits) {}

Server::~Server() {
  stop();
}

std::string Server::start(const std::string &host, uint16_t port) {
  if (loop_) {
    return "already serving";
  }
  Listener listener = listenOn(host, port, kBacklog);
  if (listener.fd < 0) {
    return listener.failure;
  }
  auto loop = std::make_unique<Loop>(*this, listener.fd);
  if (!loop->ready()) {
    return "no event descriptor for the server";
  }
  port_ = listener.port;
  loop_ = std::move(loop);
  thread_ = std::thread([this] { loop_->run(); });
  return {};
}

void Server::stop() {
  if (!loop_) {
    return;
  }
  loop_->requestStop();
  thread_.join();
  loop_.reset(); // closes every connection and the listening socket
  port_ = 0;
}

void Server::broadcast(uint64_t sequence, std::string data) {
  if (loop_) {
    loop_->broadcast(sequence, std::move(data));
  }
}

} // namespace morvik::view::http
