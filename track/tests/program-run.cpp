/*
 * Runs the program through the shell with standard error sent to a file in a fresh temporary
 * directory, then reads the file back and removes both.
 */
#include "program-run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace morvik::track::test {

ProgramRun runTrackProgram(const std::string &arguments) {
  char dir[] = "/tmp/morvik-track-run-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    return {-1, "mkdtemp failed"};
  }
  const std::string err = std::string(dir) + "/err";
  // The shell splits the arguments at spaces, so paths in them must contain none.
  const int raw =
      std::system((std::string(MORVIK_TRACK_PROGRAM) + " " + arguments + " >/dev/null 2>" + err + " </dev/null").c_str());
  std::ifstream in(err);
  std::stringstream text;
  text << in.rdbuf();
  std::remove(err.c_str());
  rmdir(dir);
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text.str()};
}

} // namespace morvik::track::test
