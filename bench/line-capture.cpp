/*
 * Swaps a standard descriptor for a pipe and counts the lines a reader thread takes out of it. The
 * constructor redirects and starts the thread; the destructor restores the descriptor, which ends
 * the pipe and lets the thread finish.
 */
#include "line-capture.h"

#include <unistd.h>

#include <cstdlib>

namespace morvik::bench {

LineCapture::LineCapture(int fd, LineHook hook) : fd_(fd), hook_(std::move(hook)) {
  // Text buffered before the capture must reach the real stream, not the pipe.
  std::fflush(fd == 2 ? stderr : stdout);
  int ends[2];
  if (pipe(ends) != 0) {
    std::perror("pipe");
    std::exit(1);
  }
  savedFd_ = dup(fd_);
  // A second duplicate, so that closing this stream leaves savedFd_ alone.
  original_ = fdopen(dup(savedFd_), "w");
  setvbuf(original_, nullptr, _IOLBF, 0);
  dup2(ends[1], fd_);
  // Leaves fd_ as the pipe's writer here; with this end open the reader would never see the end.
  close(ends[1]);
  readFd_ = ends[0];
  reader_ = std::thread([this] { read(); });
}

LineCapture::~LineCapture() {
  std::fflush(fd_ == 2 ? stderr : stdout);
  dup2(savedFd_, fd_); // the pipe's last writer is gone: the reader sees its end
  close(savedFd_);
  reader_.join();
  close(readFd_);
  std::fclose(original_);
}

std::map<std::string, std::uint64_t> LineCapture::counts() {
  std::lock_guard lock(mutex_);
  return counts_;
}

uint64_t LineCapture::count(const std::string &line) {
  std::lock_guard lock(mutex_);
  const auto found = counts_.find(line);
  return found == counts_.end() ? 0 : found->second;
}

void LineCapture::read() {
  char chunk[4096];
  while (true) {
    const ssize_t n = ::read(readFd_, chunk, sizeof chunk);
    if (n <= 0) {
      break;
    }
    const Clock::time_point when = Clock::now();
    std::string_view rest(chunk, static_cast<std::size_t>(n));
    for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1)) {
      if (partial_.empty()) {
        take(rest.substr(0, end), when);
      } else {
        // A line split between two reads is joined here: "ab" and then "c\n" give "abc".
        partial_.append(rest.substr(0, end));
        take(partial_, when);
        partial_.clear();
      }
    }
    partial_.append(rest);
  }
  if (!partial_.empty()) {
    take(partial_, Clock::now());
  }
}

void LineCapture::take(std::string_view line, Clock::time_point when) {
  // Called before the lock is taken, so a hook may call counts() without a deadlock.
  if (hook_) {
    hook_(line, when);
  }
  std::lock_guard lock(mutex_);
  auto found = counts_.find(std::string(line));
  if (found != counts_.end()) {
    ++found->second;
  } else if (counts_.size() < kDistinctLines) {
    counts_.emplace(line, 1);
  } else {
    ++counts_["(other)"];
  }
}

} // namespace morvik::bench
