// The console program: asks for one robot address, then steers that robot from the keyboard and
// redraws everything it reports until the user quits.
//   morvik-console [--record FILE]    --record: every exchange with the robot goes to FILE
#include <cstdio>
#include <cstring>

#include "console-program.h"
#include "process-signals.h"

int main(int argc, char **argv) {
  const char *recordPath = nullptr;
  if (argc == 3 && std::strcmp(argv[1], "--record") == 0) {
    recordPath = argv[2];
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: %s [--record FILE]\n", argv[0]);
    return 2;
  }
  const int status = runConsole(recordPath);
  endAsSignalled();
  return status;
}
