/*
 * Loads an HTTP server on the loopback address from seven threads in four ways: large uploads,
 * slowly sent heads, idle connections and pipelined requests. The constructor starts the threads,
 * and they loop until the destructor sets done_ and joins them. Each thread closes the sockets it
 * opened. drain() is how they tell a quiet server from one that has closed the connection. The
 * totals are atomic, so that they can be read while the threads run.
 */
#include "view-attackers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace morvik::bench {

namespace {

constexpr int kBodyPushers = 4;
constexpr int kTricklers = 70;
constexpr int kIdle = 200;

// Returns a connected socket that the caller must close, or -1 when either the socket or the
// connection fails.
int connectTo(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads what is there within `ms`; false once the server closed the connection.
bool drain(int fd, int ms, std::string *into = nullptr) {
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, ms) > 0) {
    char buffer[16 * 1024];
    const ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    // 0 means the server closed the connection. An error counts as closed too, unless it merely
    // says that nothing is there to read.
    if (got <= 0) {
      return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    if (into != nullptr) {
      into->append(buffer, static_cast<size_t>(got));
    }
    // The wait applies to the first data alone; after that, drain takes what has already arrived
    // and returns.
    ms = 0;
  }
  return true;
}

std::size_t countOf(const std::string &text, const std::string &what) {
  std::size_t n = 0;
  // Continues behind each match, so matches do not overlap. The text sought must not be empty, or
  // the search would stay in place.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
    ++n;
  }
  return n;
}

} // namespace

ViewAttackers::ViewAttackers(uint16_t port) : port_(port) {
  for (int i = 0; i < kBodyPushers; ++i) {
    threads_.emplace_back([this] { pushBodies(); });
  }
  threads_.emplace_back([this] { trickleHeads(); });
  threads_.emplace_back([this] { floodIdle(); });
  threads_.emplace_back([this] { pipeline(); });
}

ViewAttackers::~ViewAttackers() {
  // Must precede the joins, as the thread loops end on this flag.
  done_ = true;
  for (auto &t : threads_) {
    t.join();
  }
}

// 100 MiB POSTs, the body pushed as fast as the server takes it, again and again.
void ViewAttackers::pushBodies() {
  const std::string head = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 104857600\r\n\r\n";
  const std::string block(256 * 1024, 'x');
  while (!done_) {
    const int fd = connectTo(port_);
    if (fd < 0) {
      continue;
    }
    send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    // 100u << 20 is 104857600, the Content-Length announced in the head.
    for (uint64_t sent = 0; !done_ && sent < 100u << 20;) {
      const ssize_t n = send(fd, block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        sent += static_cast<uint64_t>(n);
        pushed_ += static_cast<uint64_t>(n);
      } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        break;
      } else if (!drain(fd, 10)) {
        break;
      }
    }
    answered_ += 1;
    close(fd);
  }
}

// Seventy heads, a byte each every 100 ms, reconnecting when the server cuts one off.
void ViewAttackers::trickleHeads() {
  // No blank line ends this head, so the request stays incomplete. At about ten bytes a second its
  // 100,000 filler bytes would last nearly three hours.
  const std::string head = "GET /api/robots HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(100000, 'a');
  std::vector<int> fds(kTricklers, -1);
  std::vector<size_t> at(kTricklers, 0);
  while (!done_) {
    for (int i = 0; i < kTricklers; ++i) {
      if (fds[i] < 0) {
        fds[i] = connectTo(port_);
        at[i] = 0;
        // A new connection sends its first byte in the next round, so connecting does not break
        // the pace.
        continue;
      }
      if (send(fds[i], head.data() + at[i] % head.size(), 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1 ||
          !drain(fds[i], 0)) {
        answered_ += 1;
        close(fds[i]);
        fds[i] = -1;
      } else {
        ++at[i];
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the attack's own pace
  }
  for (int fd : fds) {
    if (fd >= 0) {
      close(fd);
    }
  }
}

// Two hundred connections that send nothing, opened again as the server closes them.
void ViewAttackers::floodIdle() {
  std::vector<int> fds(kIdle, -1);
  while (!done_) {
    // By reference, so that a reopened socket replaces the closed one in the list. A failed
    // connect leaves -1 and is tried again in the next pass.
    for (int &fd : fds) {
      if (fd >= 0 && !drain(fd, 0)) {
        close(fd);
        fd = -1;
      }
      if (fd < 0) {
        fd = connectTo(port_);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (int fd : fds) {
    if (fd >= 0) {
      close(fd);
    }
  }
}

// Eight requests at once, half of them for a foreign host, on one connection after another.
void ViewAttackers::pipeline() {
  std::string burst;
  for (int i = 0; i < 8; ++i) {
    burst += std::string("GET /api/robots HTTP/1.1\r\nHost: ") + (i % 2 ? "evil.example" : "127.0.0.1") + "\r\n\r\n";
  }
  while (!done_) {
    const int fd = connectTo(port_);
    if (fd < 0) {
      continue;
    }
    send(fd, burst.data(), burst.size(), MSG_NOSIGNAL);
    std::string answers;
    // Silence keeps this loop going; it ends when the server closes the connection or done_ is
    // set.
    while (!done_ && drain(fd, 100, &answers)) {
    }
    // Counts status lines, so eight answers on one connection add 8.
    answered_ += countOf(answers, "HTTP/1.1 ");
    close(fd);
  }
}

} // namespace morvik::bench
