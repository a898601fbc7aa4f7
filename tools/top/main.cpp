// morvik-top: a terminal monitor of one swarm, in the manner of top. It watches a program that
// serves the live view (morvik-top URL), or runs the robots itself and watches its own view. The
// same source builds for the hardware (morvik-top) and for the simulated base station
// (morvik-top-sim); `morvik-top --sim` hands over to the simulator build beside it.
#include "top-program.h"

int main(int argc, char **argv) {
  return morvik::top::runTop(argc, argv);
}
