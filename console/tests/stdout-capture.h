// Sends standard output to a temporary file for the lifetime of the object, so a test can read back
// exactly the bytes that printf and puts wrote.
#pragma once

#include <string>

class StdoutCapture {
public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture &) = delete;
  StdoutCapture &operator=(const StdoutCapture &) = delete;

  // Everything written so far; standard output stays redirected.
  std::string text();

private:
  int savedStdout_;
  int captureFd_;
};
