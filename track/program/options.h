// morvik-track's command line.
#pragma once

#include <string>

namespace morvik::track::program {

struct Options {
  std::string config;
  std::string camera;
  std::string video;
  std::string csv;
  int width = 0, height = 0;
  double fps = 0.0;
  int threads = 0;
  bool help = false;
  bool sim = false; // --sim: hand over to morvik-track-sim
};

extern const char *const kUsage;

// False with error set to one line when the arguments are not usable.
bool parseOptions(int argc, char **argv, Options &options, std::string &error);

} // namespace morvik::track::program
