// Runs morvik-track with arguments and gives its status and what it wrote to standard error.
#pragma once

#include <string>

namespace morvik::track::test {

struct ProgramRun {
  int status; // the exit status; -1 when it did not exit
  std::string err;
};

ProgramRun runTrackProgram(const std::string &arguments);

} // namespace morvik::track::test
