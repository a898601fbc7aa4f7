// Takes a standard stream over for the length of a measurement: whatever is written to the file
// descriptor goes into a pipe, and a reader thread counts the lines by their text. The library
// reports each failed transfer with a line; counting them is counting its errors.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace morvik::bench {

class LineCapture {
public:
  using Clock = std::chrono::steady_clock;
  // Called on the reader thread for each line, with the time it was read.
  using LineHook = std::function<void(std::string_view line, Clock::time_point when)>;

  // Redirects `fd` (1 or 2) into the capture; `hook` may be empty.
  explicit LineCapture(int fd, LineHook hook = {});
  // Gives the descriptor back and waits for the reader to finish.
  ~LineCapture();
  LineCapture(const LineCapture &) = delete;
  LineCapture &operator=(const LineCapture &) = delete;

  // Lines counted so far, by text (at most kDistinctLines texts; the rest count as "(other)").
  std::map<std::string, std::uint64_t> counts();
  uint64_t count(const std::string &line);
  // The stream as it was before the capture, for the caller's own output.
  std::FILE *original() const { return original_; }

private:
  static constexpr std::size_t kDistinctLines = 32;
  void read();
  void take(std::string_view line, Clock::time_point when);

  int fd_;
  int savedFd_ = -1;
  int readFd_ = -1;
  std::FILE *original_ = nullptr;
  LineHook hook_;
  std::mutex mutex_;
  std::map<std::string, std::uint64_t> counts_;
  std::string partial_;
  std::thread reader_;
};

} // namespace morvik::bench
