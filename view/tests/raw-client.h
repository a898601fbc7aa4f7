// A TCP client that sends exactly the bytes a test gives, for requests no HTTP library would send.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace morvik::view::testing {

class RawClient {
public:
  explicit RawClient(uint16_t port); // connected to 127.0.0.1:port (check connected())
  ~RawClient();
  RawClient(const RawClient &) = delete;
  RawClient &operator=(const RawClient &) = delete;

  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Sends everything; false once the server closed or reset the connection.
  bool send(const std::string &bytes);
  // Sends what the socket takes without waiting; the number of bytes taken, -1 once it fails.
  long sendSome(const std::string &bytes);

  // Reads until the server closes (true) or `limit` passes (false); `received` holds all read so far.
  bool readUntilClosed(std::chrono::milliseconds limit);
  // Reads until `received` holds `count` whole answers (by Content-Length) or `limit` passes.
  bool readAnswers(std::size_t count, std::chrono::milliseconds limit);

  std::string received;

private:
  bool readSome(std::chrono::milliseconds limit, bool &closed);
  int fd_ = -1;
};

// One answer parsed from the front of `bytes`: false when it is not whole yet.
struct Answer {
  int status = 0;
  std::string head; // status line and fields
  std::string body;
};
bool takeAnswer(std::string &bytes, Answer &answer, bool headRequest = false);

// The answers in `bytes`, in order (the last one may be cut off and is then left out).
std::vector<Answer> answersIn(std::string bytes);

} // namespace morvik::view::testing
