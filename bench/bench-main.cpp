// morvik-bench: figures of the library against the simulated base station.
//   morvik-bench                 exchange figures, 10 s per period measurement
//   morvik-bench --seconds N     the same with N seconds per period measurement
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "exchange-bench.h"

int main(int argc, char **argv) {
  double seconds = 10.0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--seconds N]\n", argv[0]);
      return 2;
    }
  }
  morvik::bench::runExchangeBench(seconds);
  return 0;
}
