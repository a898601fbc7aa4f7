/*
 * A pending flag keeps a burst of notifications down to one byte in a non-blocking pipe.
 */
#include "wake-pipe.h"

#include <fcntl.h>
#include <unistd.h>

namespace morvik::top {

WakePipe::~WakePipe() {
  // Slots still at -1 were never opened.
  for (int fd : fds_) {
    if (fd >= 0) {
      ::close(fd);
    }
  }
}

bool WakePipe::open() {
  if (pipe(fds_) != 0) {
    return false;
  }
  for (int fd : fds_) {
    // Without O_NONBLOCK the read loop in drain() would block once the pipe is empty.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  return true;
}

void WakePipe::notify() {
  if (!pending_.exchange(true)) {
    const char byte = 'n';
    (void)!write(fds_[1], &byte, 1);
  }
}

void WakePipe::drain() {
  char bytes[64];
  while (read(fds_[0], bytes, sizeof bytes) > 0) {
  }
  if (duringDrainForTest) {
    duringDrainForTest();
  }
  pending_ = false;
}

} // namespace morvik::top
