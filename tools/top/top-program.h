// morvik-top's course from the command line to the end: own robots or a view to watch, the
// terminal, the stream, the keys. Shared by morvik-top, morvik-top-sim and the tests' scenario
// program.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace morvik::top {

struct TopHooks {
  // Called with the own robots' addresses before their communication starts (not in attach
  // mode): a test scenario sets up its simulated robots here.
  std::function<void(const std::vector<int32_t> &)> beforeStart;
  // Called once they run, before the screen opens.
  std::function<void()> afterStart;
};

// Returns the exit status: 0 after q, 128 + the signal after SIGINT, SIGTERM, SIGHUP or SIGQUIT, 1 when
// something could not start, 2 for a wrong command line.
int runTop(int argc, char **argv, const TopHooks &hooks = {});

} // namespace morvik::top
