// Runs a program as a child process, the way a user's shell would, and collects what it printed.
#pragma once

#include <string>
#include <vector>

namespace morvik::testing {

struct ChildOutcome {
  bool exited = false;
  int status = -1; // exit status, or the signal number when not exited
  std::string out, err;
};

// Runs `program` with `args`, stdout and stderr on pipes (so stdout is fully buffered, as in a
// pipeline), and waits for it to end.
ChildOutcome runChild(const std::string &program, const std::vector<std::string> &args);

} // namespace morvik::testing
