// Command line of morvik-dds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace morvik::dds {

struct Options {
  bool help = false;            // print the usage and exit
  bool sim = false;             // run on the simulated base station
  double rateHz = 10.0;         // state samples per robot and second
  double commandTimeoutS = 0.5; // a robot whose commands stop is stopped after this; 0: never
  uint32_t domain = 0;
  std::string security;         // DDS Security enclave folder; "" for MORVIK_DDS_SECURITY or none
  int32_t realtime = -1; // --realtime [N]: the communication thread's real-time priority; -1: not given
  std::vector<int32_t> addresses;
};

// Parses argv; on a mistake returns false with the reason in `error` (the caller prints usage).
// --help (or -h) anywhere asks for the usage alone: true with `help` set and nothing else read.
bool parseOptions(int argc, const char *const *argv, Options &options, std::string &error);

extern const char *const kUsage;

} // namespace morvik::dds
