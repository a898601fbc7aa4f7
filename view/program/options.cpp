/*
 * Turns the command line into an Options value, or into one line of error text. A loop takes the
 * arguments from left to right and checks each value alone, then a chain of tests decides which
 * options may stand together. Replay and DDS leave that chain early, because the last tests on the
 * robot list belong to a process with its own base station. Robots given by count become addresses
 * inside the chain, so the tests after that see one list either way.
 */
#include "options.h"

#include <morvik-link.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace morvik::view {

const char *const kUsage =
    "usage: morvik-view [OPTION]... ADDRESS...\n"
    "       morvik-view [OPTION]... --robots N\n"
    "Serves the live view of the robots in a browser until q or Ctrl-C.\n"
    "  ADDRESS...         robot addresses to register, 0 to 65535 (1 to 100 of them)\n"
    "  --robots N         N robots with consecutive addresses from 3000 (1 to 100)\n"
    "  --bind ADDR        address to serve on, numeric or localhost (default 127.0.0.1: this\n"
    "                     machine only; 0.0.0.0 for every interface)\n"
    "  --port N           port to serve on (default 8080; 0 picks a free one)\n"
    "  --allow-host NAME  answer requests for NAME too (a name others reach this machine by);\n"
    "                     the bound address and localhost always work; may be repeated\n"
    "  --record FILE      record every exchange to FILE (see morvik-export)\n"
    "  --wander           drive every robot with the obstacle-avoiding wander behaviour\n"
    "  --realtime [N]     run the communication thread at real-time priority N (1 to 99, default\n"
    "                     10; a number right after it is taken as N, or write --realtime=N);\n"
    "                     refused without the grant (see the README), it runs at normal priority\n"
    "  --replay FILE      serve the recording FILE (see --record) instead of a live swarm, at the\n"
    "                     recorded times, with a timeline to play, pause and jump on the page\n"
    "  --speed X          with --replay: X times real speed (0.01 to 1000, default 1)\n"
    "  --loop             with --replay: start over at the end\n"
    "  --sim              hand over to morvik-view-sim, the simulator build beside this program,\n"
    "                     with the same arguments (morvik-view-sim itself takes and ignores it)\n"
    "  --dds              show the robots that morvik-dds bridges serve on the DDS network, all\n"
    "                     that they announce or only the ADDRESSes given; no base station here\n"
    "  --domain N         the bridges' DDS domain, 0 to 232 (default 0; with --dds)\n"
    "  --track CONFIG     show the positions an overhead camera sees (see morvik-track), with\n"
    "  --camera DEV       the camera: a V4L2 device, or sim in morvik-view-sim (the simulator's)\n"
    "  -h, --help         print this and exit\n";

namespace {

// --robots 3 gives 3000, 3001 and 3002.
constexpr int32_t kFirstAddress = 3000;
constexpr long long kMaxAddress = 65535;

// True only when the whole text is one decimal number from low to high, both included: 12x stops
// strtoll at the x and fails. Null counts as no text, so a caller may pass a missing next argument
// directly. value may be overwritten even on failure, so read it only after true.
bool parseInteger(const char *text, long long low, long long high, long long &value) {
  if (text == nullptr || *text == '\0') {
    return false;
  }
  // strtoll reports overflow through errno but does not clear it on success, so an old error would
  // reject a good number.
  errno = 0;
  char *end = nullptr;
  value = std::strtoll(text, &end, 10);
  return errno == 0 && *end == '\0' && value >= low && value <= high;
}

bool parseFactor(const char *text, double &value) {
  if (text == nullptr || *text == '\0') {
    return false;
  }
  errno = 0;
  char *end = nullptr;
  value = std::strtod(text, &end);
  // A parsed nan fails both comparisons and inf the upper one, so neither becomes a replay speed.
  return errno == 0 && *end == '\0' && value >= 0.01 && value <= 1000;
}

} // namespace

// On false, error holds the reason and options may be partly filled. argv[0] is skipped as the
// program name. Options that take a value read it from next and then step i once more, so that the
// loop does not take the value for an argument of its own.
bool parseOptions(int argc, const char *const *argv, Options &options, std::string &error) {
  long long robots = 0;
  bool speedGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char *next = i + 1 < argc ? argv[i + 1] : nullptr;
    long long value = 0;
    if (arg == "-h" || arg == "--help") {
      // Help ends the parsing at once and skips the tests on combinations, but a bad argument to
      // its left has already failed: --port x --help is an error.
      options.help = true;
      return true;
    } else if (arg == "--sim") {
      options.sim = true;
    } else if (arg == "--dds") {
      options.dds = true;
    } else if (arg == "--domain") {
      if (!parseInteger(next, 0, 232, value)) {
        error = "--domain needs a DDS domain from 0 to 232";
        return false;
      }
      options.domain = static_cast<uint32_t>(value);
      ++i;
    } else if (arg == "--track" || arg == "--camera") {
      if (next == nullptr || *next == '\0') {
        error = arg + (arg == "--track" ? " needs a tracker config file" : " needs a device or sim");
        return false;
      }
      (arg == "--track" ? options.track : options.camera) = next;
      ++i;
    } else if (arg == "--wander") {
      options.wander = true;
    } else if (arg == "--realtime" || arg.rfind("--realtime=", 0) == 0) {
      const bool attached = arg != "--realtime";
      // The number after a bare --realtime is optional, so it is taken only when it fits:
      // --realtime 20 3001 sets 20, while --realtime 3001 uses the default and leaves 3001 to be
      // read as an address. The attached form starts at character 11, just past the equals sign,
      // and has no such fallback.
      if (parseInteger(attached ? arg.c_str() + 11 : next, 1, 99, value)) {
        options.realtime = static_cast<int32_t>(value);
        i += attached ? 0 : 1;
      } else if (attached) {
        error = "--realtime=N needs a priority from 1 to 99";
        return false;
      } else {
        options.realtime = MORVIK_REALTIME_PRIORITY;
      }
    } else if (arg == "--bind") {
      if (next == nullptr || *next == '\0') {
        error = "--bind needs an address";
        return false;
      }
      options.bind = next;
      ++i;
    } else if (arg == "--port") {
      if (!parseInteger(next, 0, 65535, value)) {
        error = "--port needs a port number from 0 to 65535";
        return false;
      }
      options.port = static_cast<uint16_t>(value);
      ++i;
    } else if (arg == "--allow-host") {
      if (next == nullptr || *next == '\0') {
        error = "--allow-host needs a host name";
        return false;
      }
      options.allowHosts.push_back(next);
      ++i;
    } else if (arg == "--record") {
      if (next == nullptr || *next == '\0') {
        error = "--record needs a file name";
        return false;
      }
      options.record = next;
      ++i;
    } else if (arg == "--replay") {
      if (next == nullptr || *next == '\0') {
        error = "--replay needs a recording";
        return false;
      }
      options.replay = next;
      ++i;
    } else if (arg == "--speed") {
      if (!parseFactor(next, options.replaySpeed)) {
        error = "--speed needs a factor from 0.01 to 1000";
        return false;
      }
      // Needed because the factor alone cannot show it: --speed 1 gives the same value as the
      // default.
      speedGiven = true;
      ++i;
    } else if (arg == "--loop") {
      options.replayLoop = true;
    } else if (arg == "--robots") {
      // Only the count is kept here, and a second --robots replaces the first; the addresses are
      // made after the loop, once it is known that none were named.
      if (!parseInteger(next, 1, MORVIK_MAX_ROBOTS, robots)) {
        error = "--robots needs a count from 1 to " + std::to_string(MORVIK_MAX_ROBOTS);
        return false;
      }
      ++i;
    } else if (arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9')) {
      // A minus sign before a digit does not count as an option: -5 goes on to the address tests
      // and gets the message with the valid range.
      error = "unknown option " + arg;
      return false;
    } else if (parseInteger(arg.c_str(), 0, kMaxAddress, value)) {
      const auto address = static_cast<int32_t>(value);
      // The same robot twice would fill a second row that the library can never reach.
      if (std::find(options.addresses.begin(), options.addresses.end(), address) != options.addresses.end()) {
        error = "robot " + arg + " is named twice";
        return false;
      }
      options.addresses.push_back(address);
    } else if (parseInteger(arg.c_str(), INT64_MIN, INT64_MAX, value)) {
      // The radio carries 16 bits: 70000 would silently be robot 4464.
      error = "not a robot address: " + arg + " (addresses are 0 to 65535)";
      return false;
    } else {
      error = "not a robot address: " + arg;
      return false;
    }
  }
  if (options.track.empty() != options.camera.empty()) {
    error = "--track CONFIG and --camera DEV go together";
    return false;
  }
  if (!options.track.empty() && (!options.replay.empty() || options.dds)) {
    error = "--track shows a camera over this process's own robots: not with --replay or --dds";
    return false;
  }
  // Below zero means that no --realtime was given; the loop itself stores 1 to 99 or the library's
  // default.
  if (options.realtime >= 0 && (!options.replay.empty() || options.dds)) {
    error = "--realtime is for the communication with a base station, not for --replay or --dds";
    return false;
  }
  if (!options.replay.empty()) {
    // A recording brings its own robots and needs no base station.
    if (robots > 0 || !options.addresses.empty() || !options.record.empty() || options.wander || options.dds ||
        options.domain != 0) {
      error = "--replay serves a recording: no robots, --record, --wander or --dds with it";
      return false;
    }
    return true;
  }
  // Reached only without --replay, so either option here has nothing to act on.
  if (speedGiven || options.replayLoop) {
    error = "--speed and --loop go with --replay";
    return false;
  }
  if (robots > 0 && !options.addresses.empty()) {
    error = "give either robot addresses or --robots N, not both";
    return false;
  }
  // Runs after the test above, which needs addresses to hold only what the user named. With no
  // --robots the count is 0 and nothing is added.
  for (long long n = 0; n < robots; ++n) {
    options.addresses.push_back(kFirstAddress + static_cast<int32_t>(n));
  }
  if (options.dds) {
    // The robots are served elsewhere: any number of them, or all the bridges announce.
    if (!options.record.empty() || options.wander) {
      error = "--record and --wander belong to the process with the base station (its morvik-dds), not to --dds";
      return false;
    }
    return true;
  }
  if (options.domain != 0) {
    error = "--domain goes with --dds";
    return false;
  }
  if (options.addresses.empty()) {
    error = "name the robots: ADDRESS... or --robots N";
    return false;
  }
  // Only named addresses can exceed the limit, as --robots was held to it in the loop.
  if (options.addresses.size() > static_cast<size_t>(MORVIK_MAX_ROBOTS)) {
    error = "at most " + std::to_string(MORVIK_MAX_ROBOTS) + " robots per base station";
    return false;
  }
  return true;
}

} // namespace morvik::view
