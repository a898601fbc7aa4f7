#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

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
    "  --help           this text\n";

namespace {

bool wholeNumber(const std::string &text, int low, int high, int &out) {
  char *end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || value < low || value > high) {
    return false;
  }
  out = static_cast<int>(value);
  return true;
}

} // namespace

bool parseOptions(int argc, char **argv, Options &options, std::string &error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      return true;
    }
    const bool takesValue = arg == "--config" || arg == "--camera" || arg == "--video" || arg == "--csv" ||
                            arg == "--width" || arg == "--height" || arg == "--fps" || arg == "--threads";
    if (!takesValue) {
      error = "unknown option " + arg;
      return false;
    }
    if (i + 1 >= argc) {
      error = arg + " needs a value";
      return false;
    }
    const std::string value = argv[++i];
    if (arg == "--config") {
      options.config = value;
    } else if (arg == "--camera") {
      options.camera = value;
    } else if (arg == "--video") {
      options.video = value;
    } else if (arg == "--csv") {
      options.csv = value;
    } else if (arg == "--width" && !wholeNumber(value, 16, 16384, options.width)) {
      error = "--width takes a whole number of pixels, 16 to 16384";
      return false;
    } else if (arg == "--height" && !wholeNumber(value, 16, 16384, options.height)) {
      error = "--height takes a whole number of pixels, 16 to 16384";
      return false;
    } else if (arg == "--threads" && !wholeNumber(value, 0, 1024, options.threads)) {
      error = "--threads takes 0 (all cores) to 1024";
      return false;
    } else if (arg == "--fps") {
      char *end = nullptr;
      options.fps = std::strtod(value.c_str(), &end);
      if (value.empty() || *end != '\0' || !std::isfinite(options.fps) || options.fps <= 0.0 || options.fps > 1000.0) {
        error = "--fps takes a frame rate above 0, at most 1000";
        return false;
      }
    }
  }
  if (options.config.empty()) {
    error = "--config FILE is needed";
    return false;
  }
  if (options.camera.empty() == options.video.empty()) {
    error = "give one source: --camera DEV or --video FILE";
    return false;
  }
  if (!options.video.empty() && (options.width != 0 || options.height != 0 || options.fps != 0.0)) {
    error = "--width, --height and --fps are for a camera, not a video";
    return false;
  }
  return true;
}

} // namespace morvik::track::program
