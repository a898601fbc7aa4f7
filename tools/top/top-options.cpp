#include "top-options.h"

#include <morvik-link.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace morvik::top {

const char *const kTopUsage =
    "usage: morvik-top URL\n"
    "       morvik-top [--sim] [--wander] [--realtime [N]] ADDRESS...\n"
    "       morvik-top [--sim] [--wander] [--realtime [N]] --robots N\n"
    "  URL          watch a program that serves the live view (http://host:port/, as morvik-view\n"
    "               prints it); it reconnects when the stream goes away\n"
    "  ADDRESS...   run the communication with these robots, 0 to 65535 (1 to 100 of them)\n"
    "  --robots N   N robots with consecutive addresses from 3000 (1 to 100)\n"
    "  --sim        run on the simulated base station (hands over to morvik-top-sim)\n"
    "  --wander     drive every robot with the obstacle-avoiding wander behaviour\n"
    "  --realtime [N]  run the communication thread at real-time priority N (1 to 99, default 10;\n"
    "               a number right after it is taken as N, or write --realtime=N)\n"
    "Keys: q quits, s changes the order of the rows, arrows and PgUp/PgDn scroll, h shows help.\n";

namespace {

constexpr int kMaxRobots = 100;
constexpr int32_t kFirstAddress = 3000;
constexpr long long kMaxAddress = 65535;

bool parseInteger(const char *text, long long low, long long high, long long &value) {
  if (text == nullptr || *text == '\0') {
    return false;
  }
  errno = 0;
  char *end = nullptr;
  value = std::strtoll(text, &end, 10);
  return errno == 0 && *end == '\0' && value >= low && value <= high;
}

bool isNumber(const std::string &text) {
  const size_t start = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  return text.size() > start && text.find_first_not_of("0123456789", start) == std::string::npos;
}

} // namespace

bool parseTopOptions(int argc, const char *const *argv, TopOptions &options, std::string &error) {
  long long robots = 0;
  std::string urlText;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char *next = i + 1 < argc ? argv[i + 1] : nullptr;
    long long value = 0;
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      return true;
    } else if (arg == "--sim") {
      options.sim = true;
    } else if (arg == "--wander") {
      options.wander = true;
    } else if (arg == "--realtime" || arg.rfind("--realtime=", 0) == 0) {
      const bool attached = arg != "--realtime";
      if (parseInteger(attached ? arg.c_str() + 11 : next, 1, 99, value)) {
        options.realtime = static_cast<int32_t>(value);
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
    } else if (isNumber(arg)) {
      if (!parseInteger(arg.c_str(), 0, kMaxAddress, value)) {
        // The radio carries 16 bits: 70000 would silently be robot 4464.
        error = "not a robot address: " + arg + " (addresses are 0 to 65535)";
        return false;
      }
      const auto address = static_cast<int32_t>(value);
      if (std::find(options.addresses.begin(), options.addresses.end(), address) != options.addresses.end()) {
        error = "robot " + arg + " is named twice";
        return false;
      }
      options.addresses.push_back(address);
    } else if (arg.size() > 1 && arg[0] == '-') {
      error = "unknown option " + arg;
      return false;
    } else if (!urlText.empty()) {
      error = "give one view to watch, not " + urlText + " and " + arg;
      return false;
    } else {
      urlText = arg;
    }
  }
  if (!urlText.empty()) {
    if (options.realtime >= 0) {
      error = "--realtime is for running robots; a view's own program takes it";
      return false;
    }
    if (options.sim || options.wander || robots > 0 || !options.addresses.empty()) {
      error = "watching a view runs no robots: give either URL or robots (--sim, --wander, ADDRESS..., --robots)";
      return false;
    }
    if (!parseViewUrl(urlText, options.url, error)) {
      return false;
    }
    options.attach = true;
    return true;
  }
  if (robots > 0 && !options.addresses.empty()) {
    error = "give either robot addresses or --robots N, not both";
    return false;
  }
  for (long long n = 0; n < robots; ++n) {
    options.addresses.push_back(kFirstAddress + static_cast<int32_t>(n));
  }
  if (options.addresses.empty()) {
    error = "name a view to watch (URL) or the robots to run (ADDRESS... or --robots N)";
    return false;
  }
  if (options.addresses.size() > static_cast<size_t>(kMaxRobots)) {
    error = "at most 100 robots per base station";
    return false;
  }
  return true;
}

} // namespace morvik::top
