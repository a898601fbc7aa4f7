/*
 * Exchanges raw bytes with a server on loopback and cuts what comes back into HTTP answers. Both
 * public read methods go through readSome(), which appends to received, and they share one
 * deadline across its calls. takeAnswer() removes an answer from the front of a buffer;
 * answersIn() repeats that on a copy, so received keeps every byte.
 */
#include "raw-client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace morvik::view::testing {

RawClient::RawClient(uint16_t port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A failed connect leaves fd_ at -1, which connected() reports and the destructor skips.
  if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

RawClient::~RawClient() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

bool RawClient::send(const std::string &bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    // The kernel may take only part, so the loop goes on from there. Without MSG_NOSIGNAL, writing
    // to a closed connection would raise SIGPIPE and kill the test program.
    const ssize_t sent = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (sent <= 0) {
      return false;
    }
    at += static_cast<std::size_t>(sent);
  }
  return true;
}

long RawClient::sendSome(const std::string &bytes) {
  const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (sent < 0) {
    // A full send buffer counts as 0 bytes taken, not as a failure.
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  }
  return static_cast<long>(sent);
}

bool RawClient::readSome(std::chrono::milliseconds limit, bool &closed) {
  pollfd p{fd_, POLLIN, 0};
  // False means that time ran out or poll failed; a close returns true with closed set.
  if (poll(&p, 1, static_cast<int>(limit.count())) <= 0) {
    return false;
  }
  char buffer[64 * 1024];
  const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
  if (got <= 0) {
    closed = true; // closed, or reset
    return true;
  }
  received.append(buffer, static_cast<std::size_t>(got));
  return true;
}

bool RawClient::readUntilClosed(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool closed = false;
  while (!closed) {
    // Computed anew each round, so a server that trickles bytes cannot stretch the limit. A limit
    // of 0 returns false without a read.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !readSome(left, closed)) {
      return false;
    }
  }
  return true;
}

bool RawClient::readAnswers(std::size_t count, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool closed = false;
  while (answersIn(received).size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (closed || left.count() <= 0 || !readSome(left, closed)) {
      return answersIn(received).size() >= count;
    }
  }
  return true;
}

bool takeAnswer(std::string &bytes, Answer &answer, bool headRequest) {
  const std::size_t end = bytes.find("\r\n\r\n");
  if (end == std::string::npos || bytes.rfind("HTTP/1.1 ", 0) != 0) {
    return false;
  }
  answer.head = bytes.substr(0, end + 2);
  // The status follows the 9 characters of "HTTP/1.1 ", and atoi stops at the space behind it.
  answer.status = std::atoi(bytes.c_str() + 9);
  std::string lower = answer.head;
  for (char &c : lower) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  std::size_t length = 0;
  // The leading line break makes the name match only at the start of a field; the searched text is
  // 17 characters long, hence the offset below.
  const std::size_t field = lower.find("\r\ncontent-length:");
  if (field != std::string::npos) {
    length = std::strtoul(lower.c_str() + field + 17, nullptr, 10);
  }
  // An answer to HEAD may announce a length, but no body follows.
  if (headRequest) {
    length = 0;
  }
  // With the head's end at 50 and a length of 10, 64 bytes are needed. Until then bytes stays
  // untouched, though head and status are already filled in.
  if (bytes.size() < end + 4 + length) {
    return false;
  }
  answer.body = bytes.substr(end + 4, length);
  bytes.erase(0, end + 4 + length);
  return true;
}

std::vector<Answer> answersIn(std::string bytes) {
  std::vector<Answer> answers;
  Answer a;
  while (takeAnswer(bytes, a)) {
    answers.push_back(a);
  }
  return answers;
}

} // namespace morvik::view::testing
