// A load on every core from outside the process: stress-ng, as another program on the machine
// would be, started and ended by the benchmark itself.
#pragma once

#include <sys/types.h>

namespace morvik::bench {

class CpuLoad {
public:
  // Starts `stress-ng --cpu workers` in a process group of its own and returns once every worker
  // runs; running() is false when it could not be started.
  explicit CpuLoad(unsigned workers);
  ~CpuLoad(); // ends the whole group and waits for it
  CpuLoad(const CpuLoad &) = delete;
  CpuLoad &operator=(const CpuLoad &) = delete;

  bool running() const { return pid_ > 0; }

private:
  pid_t pid_ = -1;
};

} // namespace morvik::bench
