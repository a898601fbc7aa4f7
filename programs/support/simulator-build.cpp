#include "simulator-build.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace morvik::program {

int handOverToSimulatorBuild(const char *program, char **argv) {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) {
    std::fprintf(stderr, "%s: cannot find the simulator build: %s\n", program, std::strerror(errno));
    return 1;
  }
  self[length] = '\0';
  // Beside this executable, not through PATH: --sim runs the build that came with this one.
  std::string path(self);
  path = path.substr(0, path.rfind('/') + 1) + program + "-sim";
  execv(path.c_str(), argv);
  std::fprintf(stderr, "%s: cannot run %s: %s\n", program, path.c_str(), std::strerror(errno));
  return 1;
}

} // namespace morvik::program
