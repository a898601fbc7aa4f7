/*
 * Fills an Options from the command line in two stages. First the shared parser works from a table
 * whose callbacks each check one value and store it straight in the caller's struct; then
 * parseOptions() checks the rules that span several options, which need all values in place. On
 * failure `error` holds the reason, and the struct may already be partly filled.
 */
#include "options.h"

#include <cmath>

#include "command-line.h"

namespace morvik::track::program {

const char *const kUsage =
    "usage: morvik-track --config FILE (--camera DEV | --video FILE) [options]\n"
    "  --config FILE    the markers: dictionary, corner markers, robots (JSON)\n"
    "  --camera DEV     a V4L2 camera (/dev/video0); \"sim\" in morvik-track-sim: the simulator's\n"
    "                   camera over the config's robots, which wander\n"
    "  --width N --height N   the camera's frame size to ask for (default: the device's)\n"
    "  --fps F          the camera's frame rate to ask for (default: the device's; sim: 30)\n"
    "  --video FILE     a video file, processed frame by frame as fast as it decodes; ends at its end\n"
    "  --csv OUT        write frame,time_s,address,x_mm,y_mm,heading_deg per robot seen per frame\n"
    "                   (- for standard output); without it a line a second of figures\n"
    "  --threads N      threads for the detection (default 0: all cores)\n"
    "  --sim            hand over to morvik-track-sim, the simulator build beside this program\n"
    "  -h, --help       this text\n";

namespace {

// The callback keeps a reference to `into` and the bare pointer `name`, so both must outlive the
// parse. An empty value is refused because parseOptions() reads an empty string as an option not
// given.
morvik::program::ProgramOption text(const char *name, std::string &into) {
  return {name, true, [name, &into](const char *value, std::string &error) {
            if (value == nullptr || *value == '\0') {
              error = std::string("--") + name + " needs a value";
              return false;
            }
            into = value;
            return true;
          }};
}

// `low` and `high` must lie within the range of int, since the checked number is narrowed to one.
// `refusal` is kept as a pointer, so pass a literal.
morvik::program::ProgramOption whole(const char *name, long long low, long long high, int &into,
                                     const char *refusal) {
  return {name, true, [low, high, &into, refusal](const char *value, std::string &error) {
            long long n = 0;
            if (!morvik::program::parseInteger(value, low, high, n)) {
              error = refusal;
              return false;
            }
            into = static_cast<int>(n);
            return true;
          }};
}

} // namespace

bool parseOptions(int argc, char **argv, Options &options, std::string &error) {
  morvik::program::CommandLineForm form;
  form.takesRealtime = false; // no communication thread of its own (but in the demo swarm)
  form.options = {
      text("config", options.config),
      text("camera", options.camera),
      text("video", options.video),
      text("csv", options.csv),
      whole("width", 16, 16384, options.width, "--width takes a whole number of pixels, 16 to 16384"),
      whole("height", 16, 16384, options.height, "--height takes a whole number of pixels, 16 to 16384"),
      whole("threads", 0, 1024, options.threads, "--threads takes 0 (all cores) to 1024"),
      {"fps", true,
       [&](const char *value, std::string &e) {
         // The lower bound keeps 0 out, which the check against --video below takes as no rate
         // given.
         if (!morvik::program::parseNumber(value, 1e-3, 1000.0, options.fps)) {
           e = "--fps takes a frame rate above 0, at most 1000";
           return false;
         }
         return true;
       }},
  };
  morvik::program::CommonOptions common;
  if (!morvik::program::parseCommandLine(argc, argv, form, common, error)) {
    return false;
  }
  options.help = common.help;
  options.sim = common.sim;
  // Leaves before the checks for needed options, so --help works without --config or a source.
  if (options.help) {
    return true;
  }
  // The shared parser can deliver addresses and a robot count; they are refused here rather than
  // silently ignored.
  if (!common.addresses.empty() || common.robots > 0) {
    error = "the config names the robots: no ADDRESS or --robots here";
    return false;
  }
  if (options.config.empty()) {
    error = "--config FILE is needed";
    return false;
  }
  // Equal means both or neither was given, so one comparison refuses both cases.
  if (options.camera.empty() == options.video.empty()) {
    error = "give one source: --camera DEV or --video FILE";
    return false;
  }
  // A given size is at least 16 and a given rate at least 0.001, so any value other than 0 came
  // from the command line.
  if (!options.video.empty() && (options.width != 0 || options.height != 0 || options.fps != 0.0)) {
    error = "--width, --height and --fps are for a camera, not a video";
    return false;
  }
  return true;
}

} // namespace morvik::track::program
