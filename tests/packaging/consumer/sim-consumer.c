/* A program outside the project on the installed simulator: it places three robots, drives one
 * through the library's API and reads the poses back through morvik-sim.h. Built once through the
 * CMake package (libmorvik-link-sim.a) and once through pkg-config (libmorvik-link-sim.so). */
#include <morvik-link.h>
#include <morvik-sim.h>

#include <math.h>
#include <stdio.h>

static int failures = 0;

static void check(int ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "sim-consumer: FAILED %s\n", what);
    failures++;
  }
}

int main(void) {
  const int32_t robots[3] = {3000, 3001, 3002};
  MorvikSimRobot before[3];
  MorvikSimRobot after[3];
  int i;
  int found = 0;

  morvikSimReset();
  morvikSimSetFixedTimeStepUs(10000); /* 10 ms of arena time per exchange: the same run every time */
  morvikSimPlaceRobot(3000, 500.0, 200.0, 90.0);
  morvikSimPlaceRobot(3001, 200.0, 500.0, 0.0);
  morvikSimPlaceRobot(3002, 800.0, 500.0, 180.0);
  check(morvikSimRobotCount() == 3 && morvikSimGetRobots(before, 3) == 3, "three robots in the arena");

  startCommunication(robots, 3);
  setLeftSpeed(3000, 40);
  setRightSpeed(3000, 40);
  /* 150 exchanges: robot 3000 is in every one of them, 1.5 s of arena time. */
  for (i = 0; i < 150; i++) {
    waitForUpdate(3000, 100000);
  }
  stopCommunication();

  /* The arena may hold more now: the library's unused command slots address robot 0. */
  for (i = 0; i < 3; i++) {
    found += morvikSimGetRobot(robots[i], &after[i]) == 0;
  }
  check(found == 3, "the three robots are still there");
  check(after[0].address == 3000 && after[0].leftSpeed == 40 && after[0].rightSpeed == 40,
        "robot 3000 got its speeds over the radio");
  check(after[0].y - before[0].y > 50.0 && fabs(after[0].x - before[0].x) < 5.0,
        "robot 3000 drove along its heading (+y)");
  for (i = 1; i < 3; i++) {
    check(after[i].leftSpeed == 0 && fabs(after[i].x - before[i].x) < 1.0 &&
              fabs(after[i].y - before[i].y) < 1.0,
          "the other robots stayed");
  }
  check(getRFQuality(3000) > 0.0, "the library saw the robot answer");
  printf("sim-consumer: robot 3000 from (%.1f, %.1f) to (%.1f, %.1f)\n", before[0].x, before[0].y, after[0].x,
         after[0].y);
  if (failures == 0) {
    printf("sim-consumer: all checks passed\n");
  }
  return failures == 0 ? 0 : 1;
}
