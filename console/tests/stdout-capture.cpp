/*
 * Points standard output at an unlinked temporary file and keeps a duplicate of the old descriptor
 * for the destructor to put back. Buffered text is flushed before each switch, so that it lands on
 * the side it was written for.
 */
#include "stdout-capture.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

StdoutCapture::StdoutCapture() {
  std::fflush(stdout);
  char path[] = "/tmp/console-stdout-XXXXXX";
  captureFd_ = mkstemp(path);
  if (captureFd_ < 0) {
    throw std::runtime_error("cannot create a capture file");
  }
  unlink(path);
  savedStdout_ = dup(STDOUT_FILENO);
  dup2(captureFd_, STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture() {
  std::fflush(stdout);
  dup2(savedStdout_, STDOUT_FILENO);
  close(savedStdout_);
  close(captureFd_);
}

std::string StdoutCapture::text() {
  std::fflush(stdout);
  std::string bytes;
  char buffer[4096];
  off_t offset = 0;
  for (;;) {
    // Reads at an explicit offset, which leaves the position where output continues untouched.
    const ssize_t n = pread(captureFd_, buffer, sizeof buffer, offset);
    if (n <= 0) {
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
    offset += n;
  }
  return bytes;
}
