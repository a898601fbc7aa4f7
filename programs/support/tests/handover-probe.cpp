// A program with --sim as the tree's programs have it: the hardware build (this name) hands over to
// PROGRAM-sim beside it, which prints what it was given.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>

#include "simulator-build.h"

int main(int argc, char **argv) {
  char path[PATH_MAX] = {};
  // The executable itself: an exec keeps argv[0] as the caller wrote it.
  const std::string self(
      path, static_cast<size_t>(std::max<ssize_t>(0, readlink("/proc/self/exe", path, sizeof path - 1))));
  if (self.size() > 4 && self.compare(self.size() - 4, 4, "-sim") == 0) {
    std::printf("simulator build:");
    for (int i = 1; i < argc; ++i) {
      std::printf(" %s", argv[i]);
    }
    std::printf("\n");
    return 0;
  }
  return morvik::program::handOverToSimulatorBuild("probe", argv);
}
