/*
 * Turns the command line into Options in two stages. First a table of the view's own options goes
 * to the shared parser: their handlers write straight into `options`, while the common ones arrive
 * in `common` and are copied over. Then the combinations are checked, in an order that matters: a
 * replay returns first, then the robots are settled, then DDS returns, and what remains is held to
 * the rules of a live swarm.
 */
#include "options.h"

#include <morvik-link.h>

#include "command-line.h"

namespace morvik::view {

// The ranges and defaults in this text are written by hand. A change to a limit or a default in
// the code, such as the 0.01 to 1000 of --speed, has to be repeated here.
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
    "  --allow-origin O   let pages of the web origin O open the Foxglove WebSocket (for\n"
    "                     Foxglove's web app: https://app.foxglove.dev); may be repeated\n"
    "  --foxglove-teleop  let Foxglove clients drive robots on /robot_<address>/cmd_vel (Twist);\n"
    "                     sets a 0.5 s command timeout, so a closed panel stops its robot\n"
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
    "  --security DIR     with --dds: join a DDS Security domain with the enclave in DIR (default:\n"
    "                     MORVIK_DDS_SECURITY, if set; morvik-dds keystore enroll makes one)\n"
    "  --track CONFIG     show the positions an overhead camera sees (see morvik-track), with\n"
    "  --camera DEV       the camera: a V4L2 device, or sim in morvik-view-sim (the simulator's)\n"
    "  -h, --help         print this and exit\n";

namespace {

// The bounds of --speed; its error message and the usage text state the same two numbers.
bool parseFactor(const char *text, double &value) {
  return program::parseNumber(text, 0.01, 1000, value);
}


} // namespace

bool parseOptions(int argc, const char *const *argv, Options &options, std::string &error) {
  // Needed because replaySpeed is 1 by default: from the value alone, `--speed 1` could not be
  // told from no --speed, and it would pass without --replay.
  bool speedGiven = false;
  program::CommandLineForm form;
  form.serves = true;
  // The handlers capture `options` and `speedGiven` by reference, so `form` must not outlive this
  // call. A handler returns false with a reason to refuse its value; the flags return their
  // assignment, which is true.
  form.options = {
      {"dds", false, [&](const char *, std::string &) { return options.dds = true; }},
      program::ddsDomainOption(options.domain),
      program::textOption("security", options.security, "--security needs an enclave folder"),
      {"wander", false, [&](const char *, std::string &) { return options.wander = true; }},
      {"allow-host", true,
       [&](const char *value, std::string &e) {
         // The null test comes first because the second half dereferences the pointer. An empty
         // name is refused like a missing one.
         if (value == nullptr || *value == '\0') {
           e = "--allow-host needs a host name";
           return false;
         }
         // Appended, not assigned, so a repeated option adds a name and keeps the earlier ones.
         options.allowHosts.push_back(value);
         return true;
       }},
      {"foxglove-teleop", false, [&](const char *, std::string &) { return options.foxgloveTeleop = true; }},
      {"allow-origin", true,
       [&](const char *value, std::string &e) {
         if (value == nullptr || *value == '\0') {
           e = "--allow-origin needs an origin, such as https://app.foxglove.dev";
           return false;
         }
         options.allowOrigins.push_back(value);
         return true;
       }},
      program::textOption("record", options.record, "--record needs a file name"),
      program::textOption("track", options.track, "--track needs a tracker config file"),
      program::textOption("camera", options.camera, "--camera needs a device or sim"),
      program::textOption("replay", options.replay, "--replay needs a recording"),
      {"speed", true,
       [&](const char *value, std::string &e) {
         if (!parseFactor(value, options.replaySpeed)) {
           e = "--speed needs a factor from 0.01 to 1000";
           return false;
         }
         return speedGiven = true;
       }},
      {"loop", false, [&](const char *, std::string &) { return options.replayLoop = true; }},
  };
  program::CommonOptions common;
  // Seeded with the defaults of Options, because both fields are copied back below whether or not
  // the user gave them; without this the defaults of CommonOptions would replace them.
  common.bind = options.bind;
  common.port = options.port;
  const bool parsed = program::parseCommandLine(argc, argv, form, common, error);
  options.help = common.help;
  options.sim = common.sim;
  options.bind = common.bind;
  options.port = common.port;
  options.addresses = common.addresses;
  options.realtime = common.realtime;
  // Help skips the checks of combinations, so `--help --speed 2` still succeeds and the caller
  // prints the usage. A failed parse returns false even when help was seen.
  if (!parsed || options.help) {
    return parsed;
  }
  // True when exactly one of the two is given: with a config and no camera it compares false with
  // true. Both or neither pass.
  if (options.track.empty() != options.camera.empty()) {
    error = "--track CONFIG and --camera DEV go together";
    return false;
  }
  // Checked ahead of the replay and DDS branches, since each of those can return true without
  // looking at --track again. The same holds for --realtime below.
  if (!options.track.empty() && (!options.replay.empty() || options.dds)) {
    error = "--track shows a camera over this process's own robots: not with --replay or --dds";
    return false;
  }
  // -1 stands for not given, so every value from 0 up counts as a request.
  if (options.realtime >= 0 && (!options.replay.empty() || options.dds)) {
    error = "--realtime is for the communication with a base station, not for --replay or --dds";
    return false;
  }
  // settleRobots() has not run yet at this point, so a --robots count is tested by itself, next to
  // the addresses.
  const bool robots = common.robots > 0;
  if (!options.replay.empty()) {
    // A recording brings its own robots and needs no base station.
    if (robots || !options.addresses.empty() || !options.record.empty() || options.wander || options.dds ||
        options.domain != 0 || !options.security.empty()) {
      error = "--replay serves a recording: no robots, --record, --wander or --dds with it";
      return false;
    }
    // Leaves before the live swarm's rules, which would refuse the empty address list that a
    // replay must have.
    return true;
  }
  // Reached only without --replay, so either option here has nothing to act on.
  if (speedGiven || options.replayLoop) {
    error = "--speed and --loop go with --replay";
    return false;
  }
  if (!program::settleRobots(common, error)) {
    return false;
  }
  // Copied a second time because settleRobots() works on `common`; the first copy served the
  // replay check.
  options.addresses = common.addresses;
  if (options.dds) {
    // The robots are served elsewhere: any number of them, or all the bridges announce.
    if (!options.record.empty() || options.wander) {
      error =
          "--record and --wander belong to the process with the base station (its morvik-dds), not to --dds";
      return false;
    }
    // An empty list is valid here and means every robot the bridges announce. The limit per base
    // station further down is not applied either.
    return true;
  }
  // Compared with the default, so an explicit `--domain 0` passes without --dds, while `--domain
  // 5` is refused.
  if (options.domain != 0) {
    error = "--domain goes with --dds";
    return false;
  }
  if (!options.security.empty()) {
    error = "--security goes with --dds";
    return false;
  }
  // Only a live swarm gets this far, and it needs at least one robot to register.
  if (options.addresses.empty()) {
    error = "name the robots: ADDRESS... or --robots N";
    return false;
  }
  // A list of exactly MORVIK_MAX_ROBOTS passes; one more is refused.
  if (options.addresses.size() > static_cast<size_t>(MORVIK_MAX_ROBOTS)) {
    error = "at most " + std::to_string(MORVIK_MAX_ROBOTS) + " robots per base station";
    return false;
  }
  return true;
}

} // namespace morvik::view
