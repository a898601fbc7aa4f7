/*
 * Turns the command line of morvik-dds into an Options value and holds the usage text.
 * parseOptions() builds a table of named options whose callbacks check one value and store it,
 * runs the shared parser over argv with that table, then copies the shared results and checks the
 * rules that span several options. The first failure ends the work with a reason in error, which
 * main() prints ahead of kUsage before it exits with status 2. Fields may already have changed by
 * then, so options is only meaningful after a true return.
 */
#include "options.h"

#include <morvik-link.h>

#include "command-line.h"

namespace morvik::dds {

// The limits quoted here repeat the constants and checks below, so a changed limit has to be
// changed in both places and in the refusal texts.
const char *const kUsage =
    "usage: morvik-dds [--sim] [--rate HZ] [--command-timeout S] [--domain N] [--realtime [N]]\n"
    "                  [--security DIR] [--track CONFIG --camera DEV|sim] ADDRESS...\n"
    "       morvik-dds [--sim] [--rate HZ] [--command-timeout S] [--domain N] [--realtime [N]]\n"
    "                  [--security DIR] [--track CONFIG --camera DEV|sim] --robots N\n"
    "       morvik-dds estop [--release] ...              (morvik-dds estop --help)\n"
    "       morvik-dds keystore create|enroll ...         (morvik-dds keystore --help)\n"
    "  ADDRESS...           robot addresses to serve, 0 to 65535 (1 to 100 of them)\n"
    "  --robots N           N robots with consecutive addresses from 3000 (1 to 100)\n"
    "  --sim                run on the simulated base station instead of the hardware\n"
    "  --rate HZ            state samples per robot and second (default 10; at most as often as\n"
    "                       the robot is served: 250 / groups of four robots)\n"
    "  --command-timeout S  stop a robot whose commands stop for S seconds (default 0.5; 0: never)\n"
    "  --domain N           DDS domain, 0 to 232 (default 0)\n"
    "  --realtime [N]       run the communication thread at real-time priority N (1 to 99, default\n"
    "                       10; a number right after it is taken as N, or write --realtime=N)\n"
    "  --security DIR       DDS Security with the bridge enclave in DIR (default: MORVIK_DDS_SECURITY,\n"
    "                       if set; morvik-dds keystore enroll makes one)\n"
    "  --track CONFIG       the odometry topic's pose from an overhead camera (see morvik-track) for\n"
    "                       the robots it sees; odometry for the others\n"
    "  --camera DEV|sim     the camera: a V4L2 device, or sim for the simulator's (morvik-dds-sim)\n"
    "  --width N --height N the camera's frame size to ask for (default: the device's)\n"
    "  --fps F              the camera's frame rate to ask for (default: the device's; sim: 30)\n"
    "  -h, --help           print this and exit\n"
    "Publishes rt/robot_<address>/state and .../odom, takes rt/robot_<address>/cmd_vel and\n"
    ".../command, and rt/morvik/base_station, and obeys rt/morvik/estop, until Ctrl-C. Refuses\n"
    "robots another bridge on the domain serves already. CYCLONEDDS_URI chooses the DDS\n"
    "configuration; without it, the built-in loopback one (this machine only).\n";

namespace {

constexpr double kMaxRateHz = 1000.0;
// main() multiplies by 1000 and rounds, so the largest value becomes 3600000 ms.
constexpr double kMaxCommandTimeoutS = 3600.0; // the library counts milliseconds in 32 bits
constexpr long long kMinFrameSide = 16;
constexpr long long kMaxFrameSide = 16384;

// The callback keeps a reference to the target and the bare pointer to the refusal text, so both
// must outlive the parse; here they are a field of the caller's Options and a string literal.
program::ProgramOption frameSide(const char *name, int32_t &to, const char *refusal) {
  return {name, true, [&to, refusal](const char *value, std::string &e) {
            long long side = 0;
            if (!program::parseInteger(value, kMinFrameSide, kMaxFrameSide, side)) {
              e = refusal;
              return false;
            }
            to = static_cast<int32_t>(side);
            return true;
          }};
}

} // namespace

bool parseOptions(int argc, const char *const *argv, Options &options, std::string &error) {
  program::CommandLineForm form;
  form.options = {
      {"rate", true,
       [&](const char *value, std::string &e) {
         double rate = 0;
         // The range passed in includes 0, which the command timeout relies on for its own
         // "never", so 0 is turned away separately: 0 fails and 0.5 is stored.
         if (!program::parseNumber(value, 0.0, kMaxRateHz, rate) || rate <= 0.0) {
           e = "--rate needs a rate in Hz above 0 and at most 1000";
           return false;
         }
         options.rateHz = rate;
         return true;
       }},
      {"command-timeout", true,
       [&](const char *value, std::string &e) {
         if (!program::parseNumber(value, 0.0, kMaxCommandTimeoutS, options.commandTimeoutS)) {
           e = "--command-timeout needs seconds from 0 (never) to 3600";
           return false;
         }
         return true;
       }},
      program::ddsDomainOption(options.domain),
      program::textOption("security", options.security,
                          "--security needs an enclave folder (morvik-dds keystore enroll makes one)"),
      program::textOption("track", options.track, "--track needs a tracker config file"),
      program::textOption("camera", options.camera, "--camera needs a device or sim"),
      frameSide("width", options.width, "--width takes a whole number of pixels, 16 to 16384"),
      frameSide("height", options.height, "--height takes a whole number of pixels, 16 to 16384"),
      {"fps", true,
       [&](const char *value, std::string &e) {
         if (!program::parseNumber(value, 1e-3, 1000.0, options.fps)) {
           e = "--fps takes a frame rate above 0, at most 1000";
           return false;
         }
         return true;
       }},
  };
  program::CommonOptions common;
  if (!program::parseCommandLine(argc, argv, form, common, error)) {
    return false;
  }
  options.help = common.help;
  options.sim = common.sim;
  options.realtime = common.realtime;
  // Help wins before the checks below, so a command line with --help and no address succeeds.
  if (options.help) {
    return true;
  }
  // The two emptiness tests differ exactly when one option was given without the other.
  if (options.track.empty() != options.camera.empty()) {
    error = "--track CONFIG and --camera DEV go together";
    return false;
  }
  // Zero marks an option as not given. Accepted values start at 16 pixels and 0.001 frames per
  // second, so a given one cannot be mistaken for it.
  if (options.track.empty() && (options.width != 0 || options.height != 0 || options.fps != 0.0)) {
    error = "--width, --height and --fps are for the camera of --track";
    return false;
  }
  // Must run before the copy below: the addresses are read from common only once this has
  // succeeded.
  if (!program::settleRobots(common, error)) {
    return false;
  }
  options.addresses = common.addresses;
  if (options.addresses.empty()) {
    error = "name the robots: ADDRESS... or --robots N";
    return false;
  }
  // Tested on the final list, so it covers typed addresses as well as --robots. The message spells
  // the limit out and has to follow MORVIK_MAX_ROBOTS.
  if (options.addresses.size() > static_cast<size_t>(MORVIK_MAX_ROBOTS)) {
    error = "at most 100 robots per base station (one bridge per base station)";
    return false;
  }
  return true;
}

} // namespace morvik::dds
