// morvik-list: prints one line per base station plugged in, for example
//
//   1-4          bus 001 device 005  can be opened
//   3-1.2        bus 003 device 002  in use by another program
//
// The first column is the port path to give MORVIK_BASE_STATION so that a program opens that base
// station. Exit status 1, with one line on standard error, when there is none.
#include <cstdio>

#include "base-station-list.h"

int main(int argc, char **) {
  if (argc > 1) {
    std::fputs("usage: morvik-list (it takes no arguments)\n", stderr);
    return 2;
  }
  return morvik::tools::listBaseStations(stdout, stderr);
}
