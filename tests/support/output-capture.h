// Sends standard output or standard error to a temporary file for the lifetime of the object, so a
// test reads back exactly the bytes the code under test wrote, through stdio or straight to the
// file descriptor. Captures of different streams may overlap; two of the same stream may not.
#pragma once

#include <cstdio>
#include <string>

class OutputCapture {
public:
  explicit OutputCapture(std::FILE *stream); // stdout or stderr
  ~OutputCapture();
  OutputCapture(const OutputCapture &) = delete;
  OutputCapture &operator=(const OutputCapture &) = delete;

  // Everything written so far; the stream stays redirected.
  std::string text();

  // Everything written, and the stream back where it was (so that a failing check prints again).
  // Later calls give the same text.
  std::string stop();

private:
  std::FILE *stream_;
  int fd_;
  int savedFd_;
  int captureFd_;
  bool stopped_ = false;
  std::string final_;
};
