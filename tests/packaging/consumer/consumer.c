/* A program outside the project that uses the installed library: built once through the CMake
 * package and once through pkg-config. With no base station attached, the library still starts,
 * keeps its table and answers every getter. */
#include <morvik-link.h>

#include <stdio.h>

static int failures = 0;

static void check(int ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "consumer: FAILED %s\n", what);
    failures++;
  }
}

int main(void) {
  const int32_t robot = 4321;
  const int32_t stranger = 9999;

  check(getProximity(stranger, 0) == -1, "unregistered proximity is -1");
  check(getSelector(stranger) == 255, "unregistered selector is 255");
  check(robotIsCharging(stranger) == 0, "unregistered charging is 0");
  check(messageIsSent(stranger) == 0xFF, "unregistered delivery state is 0xFF");
  check(getRFQuality(stranger) == -1.0, "unregistered link quality is -1");
  check(computeVerticalAngle(1000, 0) == 90, "angle of (1000, 0) is 90");

  startCommunication(&robot, 1);
  turnOnFrontIRs(robot);
  check(getFlagTX(robot, 0) == 0x02, "front IRs set in flag byte 0");
  check(getRFQuality(robot) == 100.0, "link quality 100 before the first window");
  check(getSelector(stranger) == 255, "a stranger stays unregistered");
  stopCommunication();

  if (failures == 0) {
    printf("consumer: all checks passed\n");
  }
  return failures == 0 ? 0 : 1;
}
