/*
 * Points a stream's descriptor at an unlinked temporary file, reads that file back on demand, and
 * restores the saved descriptor once, in stop or the destructor.
 */
#include "output-capture.h"

#include <stdexcept>
#include <unistd.h>

OutputCapture::OutputCapture(std::FILE *stream) : stream_(stream), fd_(fileno(stream)) {
  // Text buffered earlier must reach the old target now, or it would end up in the capture.
  std::fflush(stream_);
  char path[] = "/tmp/morvik-output-XXXXXX";
  captureFd_ = mkstemp(path);
  if (captureFd_ < 0) {
    throw std::runtime_error("cannot create a capture file");
  }
  unlink(path);
  savedFd_ = dup(fd_);
  dup2(captureFd_, fd_);
}

OutputCapture::~OutputCapture() {
  stop();
}

std::string OutputCapture::text() {
  if (stopped_) {
    return final_;
  }
  std::fflush(stream_);
  std::string bytes;
  char buffer[4096];
  off_t offset = 0;
  for (;;) {
    // After dup2 both descriptors share one file offset; pread leaves it alone, so later output
    // still goes to the end.
    const ssize_t n = pread(captureFd_, buffer, sizeof buffer, offset);
    if (n <= 0) {
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
    offset += n;
  }
  return bytes;
}

std::string OutputCapture::stop() {
  if (!stopped_) {
    // Has to come before the restore, because text flushes the stream into the capture.
    final_ = text();
    dup2(savedFd_, fd_);
    close(savedFd_);
    close(captureFd_);
    stopped_ = true;
  }
  return final_;
}
