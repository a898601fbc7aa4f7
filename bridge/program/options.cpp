#include "options.h"

#include <morvik-link.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace morvik::dds {

const char *const kUsage =
    "usage: morvik-dds [--sim] [--rate HZ] [--command-timeout S] [--domain N] [--realtime [N]] ADDRESS...\n"
    "       morvik-dds [--sim] [--rate HZ] [--command-timeout S] [--domain N] [--realtime [N]] --robots N\n"
    "  ADDRESS...           robot addresses to serve, 0 to 65535 (1 to 100 of them)\n"
    "  --robots N           N robots with consecutive addresses from 3000 (1 to 100)\n"
    "  --sim                run on the simulated base station instead of the hardware\n"
    "  --rate HZ            state samples per robot and second (default 10; at most as often as\n"
    "                       the robot is served: 250 / groups of four robots)\n"
    "  --command-timeout S  stop a robot whose commands stop for S seconds (default 0.5; 0: never)\n"
    "  --domain N           DDS domain, 0 to 232 (default 0)\n"
    "  --realtime [N]       run the communication thread at real-time priority N (1 to 99, default\n"
    "                       10; a number right after it is taken as N, or write --realtime=N)\n"
    "Publishes rt/robot_<address>/state, takes rt/robot_<address>/cmd_vel and .../command, and\n"
    "rt/morvik/base_station, until Ctrl-C. CYCLONEDDS_URI chooses the DDS configuration; without\n"
    "it, the built-in loopback one (this machine only).\n";

namespace {

constexpr int kMaxRobots = 100;
constexpr int32_t kFirstAddress = 3000;
constexpr long long kMaxAddress = 65535;
constexpr double kMaxRateHz = 1000.0;
constexpr double kMaxCommandTimeoutS = 3600.0; // the library counts milliseconds in 32 bits

bool parseInteger(const char *text, long long low, long long high, long long &value) {
  if (text == nullptr || *text == '\0') {
    return false;
  }
  errno = 0;
  char *end = nullptr;
  value = std::strtoll(text, &end, 10);
  return errno == 0 && *end == '\0' && value >= low && value <= high;
}

bool parseNumber(const char *text, double low, double high, double &value) {
  if (text == nullptr || *text == '\0') {
    return false;
  }
  errno = 0;
  char *end = nullptr;
  value = std::strtod(text, &end);
  return errno == 0 && *end == '\0' && std::isfinite(value) && value >= low && value <= high;
}

} // namespace

bool parseOptions(int argc, const char *const *argv, Options &options, std::string &error) {
  long long robots = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char *next = i + 1 < argc ? argv[i + 1] : nullptr;
    long long integer = 0;
    double number = 0;
    if (arg == "--sim") {
      options.sim = true;
    } else if (arg == "--rate") {
      if (!parseNumber(next, 0.0, kMaxRateHz, number) || number <= 0.0) {
        error = "--rate needs a rate in Hz above 0 and at most 1000";
        return false;
      }
      options.rateHz = number;
      ++i;
    } else if (arg == "--command-timeout") {
      if (!parseNumber(next, 0.0, kMaxCommandTimeoutS, number)) {
        error = "--command-timeout needs seconds from 0 (never) to 3600";
        return false;
      }
      options.commandTimeoutS = number;
      ++i;
    } else if (arg == "--domain") {
      if (!parseInteger(next, 0, 232, integer)) {
        error = "--domain needs a DDS domain from 0 to 232";
        return false;
      }
      options.domain = static_cast<uint32_t>(integer);
      ++i;
    } else if (arg == "--realtime" || arg.rfind("--realtime=", 0) == 0) {
      const bool attached = arg != "--realtime";
      if (parseInteger(attached ? arg.c_str() + 11 : next, 1, 99, integer)) {
        options.realtime = static_cast<int32_t>(integer);
        i += attached ? 0 : 1;
      } else if (attached) {
        error = "--realtime=N needs a priority from 1 to 99";
        return false;
      } else {
        options.realtime = MORVIK_REALTIME_PRIORITY;
      }
    } else if (arg == "--robots") {
      if (!parseInteger(next, 1, kMaxRobots, robots)) {
        error = "--robots needs a count from 1 to 100";
        return false;
      }
      ++i;
    } else if (arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9')) {
      error = "unknown option " + arg;
      return false;
    } else if (parseInteger(arg.c_str(), 0, kMaxAddress, integer)) {
      const auto address = static_cast<int32_t>(integer);
      // A second row for the same robot could never be reached, and would write its topic twice.
      if (std::find(options.addresses.begin(), options.addresses.end(), address) != options.addresses.end()) {
        error = "robot " + arg + " is named twice";
        return false;
      }
      options.addresses.push_back(address);
    } else {
      error = "not a robot address: " + arg + " (addresses are 0 to 65535)";
      return false;
    }
  }
  if (robots > 0 && !options.addresses.empty()) {
    error = "give either robot addresses or --robots N, not both";
    return false;
  }
  for (long long n = 0; n < robots; ++n) {
    options.addresses.push_back(kFirstAddress + static_cast<int32_t>(n));
  }
  if (options.addresses.empty()) {
    error = "name the robots: ADDRESS... or --robots N";
    return false;
  }
  if (options.addresses.size() > static_cast<size_t>(kMaxRobots)) {
    error = "at most 100 robots per base station (one bridge per base station)";
    return false;
  }
  return true;
}

} // namespace morvik::dds
