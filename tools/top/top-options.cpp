/*
 * Turns the command line into TopOptions, either a view to watch or a list of robots to run, and
 * refuses lines that mix the two. The shared parser in `program` splits the arguments into common
 * options, addresses and words; a word is taken as the view's URL, and its presence decides which
 * of the two sets of checks runs. The first check that fails sets the error text and ends the
 * parse, so their order decides which message the user sees.
 */
#include "top-options.h"

#include <morvik-link.h>

#include "command-line.h"

namespace morvik::top {

const char *const kTopUsage =
    "usage: morvik-top [--domain N] [--security ENCLAVE] URL\n"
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
    "  --domain N, --security ENCLAVE\n"
    "               watching a view of DDS bridges (morvik-view --dds): their DDS domain (default 0)\n"
    "               and a commander's enclave (default MORVIK_DDS_SECURITY), for E and R\n"
    "Keys: q quits, s changes the order of the rows, arrows and PgUp/PgDn scroll, h shows help;\n"
    "on a view of DDS bridges E engages the emergency stop of every bridge and R releases it.\n";

// On false, `options` may be partly filled and only `error` is meant to be read.
bool parseTopOptions(int argc, const char *const *argv, TopOptions &options, std::string &error) {
  program::CommandLineForm form;
  form.takesWords = true; // the view to watch
  // Records that --domain was given at all: its value cannot tell, since "--domain 0" equals the
  // default.
  bool domainGiven = false;
  form.options = {
      {"wander", false, [&](const char *, std::string &) { return options.wander = true; }},
      program::ddsDomainOption(options.domain, &domainGiven),
      program::textOption("security", options.security, "--security needs an enclave folder"),
  };
  program::CommonOptions common;
  if (!program::parseCommandLine(argc, argv, form, common, error)) {
    return false;
  }
  options.help = common.help;
  options.sim = common.sim;
  options.realtime = common.realtime;
  options.addresses = common.addresses;
  // Before every check below, so that --help works on a line that would otherwise be refused.
  if (options.help) {
    return true;
  }
  if (common.words.size() > 1) {
    error = "give one view to watch, not " + common.words[0] + " and " + common.words[1];
    return false;
  }
  if (!common.words.empty()) {
    // Asked before the general mix-up, so that --realtime gets its own message; -1 means it was
    // not given.
    if (options.realtime >= 0) {
      error = "--realtime is for running robots; a view's own program takes it";
      return false;
    }
    // --robots N is looked up in `common.robots`, because settleRobots has not run on this path
    // and the addresses do not show it.
    if (options.sim || options.wander || common.robots > 0 || !options.addresses.empty()) {
      error = "watching a view runs no robots: give either URL or robots (--sim, --wander, ADDRESS..., --robots)";
      return false;
    }
    if (!parseViewUrl(common.words[0], options.url, error)) {
      return false;
    }
    options.attach = true;
    return true;
  }
  if (domainGiven || !options.security.empty()) {
    error = "--domain and --security go with a URL of a view of DDS bridges";
    return false;
  }
  if (!program::settleRobots(common, error)) {
    return false;
  }
  // Copied a second time: the copy above was taken before settleRobots, which settles --robots N
  // into addresses, 3000 to 3099 for N = 100.
  options.addresses = common.addresses;
  if (options.addresses.empty()) {
    error = "name a view to watch (URL) or the robots to run (ADDRESS... or --robots N)";
    return false;
  }
  if (options.addresses.size() > static_cast<size_t>(MORVIK_MAX_ROBOTS)) {
    error = "at most 100 robots per base station";
    return false;
  }
  return true;
}

} // namespace morvik::top
