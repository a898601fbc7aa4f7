/*
 * A C program that asks for real-time priority the ways a user's program would, for tests that
 * run it with the grant taken away (prlimit, setpriv) or with MORVIK_REALTIME set.
 *
 * Usage: realtime-program PRIORITY|- [PRIORITY]
 * The first argument is passed to setRealtimePriority() before the start ("-": not called, so the
 * environment decides); the second, if given, while communication runs. After each it waits for
 * 100 more exchanges and prints the priority granted: "priority N, exchanging".
 */
#include <morvik-link.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const int32_t robot = 1000;

/* Waits for `more` exchanges: each delivery wait returns within a rotation while exchanging. */
static int exchanging(uint64_t more) {
  const uint64_t target = getExchangeCount() + more;
  for (int n = 0; n < 1000 && getExchangeCount() < target; ++n) {
    waitForUpdate(robot, 1000000);
  }
  return getExchangeCount() >= target;
}

static void report(void) {
  const int going = exchanging(100);
  printf("priority %d, %s\n", (int)getRealtimePriority(), going ? "exchanging" : "NOT exchanging");
  fflush(stdout);
}

int main(int argc, char **argv) {
  if (argc < 2) {
    return 2;
  }
  if (strcmp(argv[1], "-") != 0 && setRealtimePriority(atoi(argv[1])) != 0) {
    return 3;
  }
  startCommunication(&robot, 1);
  report();
  if (argc > 2) {
    if (setRealtimePriority(atoi(argv[2])) != 0) {
      return 3;
    }
    report();
  }
  stopCommunication();
  return 0;
}
