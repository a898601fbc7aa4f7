// The command line of morvik-top: a view's address to watch, or robots to run itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "view-url.h"

namespace morvik::top {

struct TopOptions {
  bool help = false;   // --help: print the usage and end
  bool attach = false; // watch the view at `url`; otherwise run the robots in `addresses`
  ViewUrl url;
  bool sim = false;
  bool wander = false;
  int32_t realtime = -1; // --realtime [N]: the communication thread's real-time priority; -1: not given
  std::vector<int32_t> addresses;
  uint32_t domain = 0;  // with a URL: the DDS domain of the view's bridges, for the emergency stop
  std::string security; // with a URL: the enclave to say it with ("": MORVIK_DDS_SECURITY or none)
};

// Parses argv; on a mistake returns false with the reason in `error` (the caller prints usage).
bool parseTopOptions(int argc, const char *const *argv, TopOptions &options, std::string &error);

extern const char *const kTopUsage;

} // namespace morvik::top
