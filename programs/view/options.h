// Command line of morvik-view.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace morvik::view {

struct Options {
  bool sim = false;    // run on the simulated base station
  bool wander = false; // drive the robots with the wander behaviour
  std::string bind = "127.0.0.1";
  uint16_t port = 8080; // 0: any free port
  std::vector<int32_t> addresses;
  std::string record;   // record every exchange to this file; empty: no recording
  std::vector<std::string> allowHosts; // names to answer for besides the address and localhost
  std::vector<std::string> allowOrigins; // web origins whose pages may open the Foxglove WebSocket
  bool foxgloveTeleop = false;           // Foxglove clients may drive the robots
  bool help = false;    // print the usage and exit
  // --replay FILE [--speed X] [--loop]: serve the recording FILE instead of a live swarm.
  std::string replay;
  double replaySpeed = 1;
  bool replayLoop = false;
  bool dds = false;     // show the robots of DDS bridges (morvik-dds) instead of a base station
  uint32_t domain = 0;  // their DDS domain
  std::string security; // with dds: a DDS Security enclave folder ("": MORVIK_DDS_SECURITY or none)
  // --track CONFIG --camera DEV|sim: positions from the overhead-camera tracker.
  std::string track;
  std::string camera;
  int32_t realtime = -1; // --realtime [N]: the communication thread's real-time priority; -1: not given
};

// Parses argv; on a mistake returns false with the reason in `error` (the caller prints usage).
bool parseOptions(int argc, const char *const *argv, Options &options, std::string &error);

extern const char *const kUsage;

} // namespace morvik::view
