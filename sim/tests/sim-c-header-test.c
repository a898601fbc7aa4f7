/* The simulator's header is plain C: this file must compile as C99 and link against
 * libmorvik-link-sim. It also checks the C API's NULL and range rules, which C callers meet first. */
#include <morvik-link.h>
#include <morvik-sim.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

/* Runs one straight sequence of calls on the simulator's process-wide state and compares each
   result with a fixed expectation. The order matters: later checks rely on the robots, poses and
   charges that earlier calls left behind, until a reset clears them. A failed check is counted and
   the sequence goes on, so one run can report several failures, some of them only consequences of
   the first. The count decides the exit status. */
static int failures = 0;

static void check(int ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "FAILED: %s\n", what);
    failures++;
  }
}

int main(void) {
  MorvikSimRobot robot;
  MorvikSimRobot robots[2];
  MorvikSimCommand commands[1];
  MorvikSimCallCounts counts;
  char path[8];

  morvikSimReset();
  check(morvikSimBaseStationCount() == 1 && morvikSimSelectedBaseStation() == 0,
        "one base station after reset");
  /* The returned 3 counts the characters of "1-1" without the terminating NUL, so a caller needs a
     buffer of at least 4. */
  check(morvikSimGetBaseStationPortPath(0, path, (int)sizeof path) == 3 && strcmp(path, "1-1") == 0,
        "the first base station is at 1-1");
  check(morvikSimGetBaseStationPortPath(0, NULL, 0) == 3, "the length without a buffer");
  /* Room for 2 holds one character and the NUL, yet the full length 3 comes back: a result not
     below the capacity tells the caller the text was cut. */
  check(morvikSimGetBaseStationPortPath(0, path, 2) == 3 && strcmp(path, "1") == 0, "a short buffer is cut");
  check(morvikSimGetBaseStationPortPath(1, path, (int)sizeof path) == -1, "no base station 1 yet");

  /* Every byte becomes 0x5A, so an address that the failed call left alone still reads 0x5A5A5A5A. */
  memset(&robot, 0x5A, sizeof robot);
  check(morvikSimGetRobot(3000, &robot) == -1 && robot.address == 0x5A5A5A5A,
        "an unknown robot: -1, untouched");
  check(morvikSimGetRobot(3000, NULL) == -1, "NULL out");
  morvikSimPlaceRobot(3000, 200.0, 300.0, 90.0);
  /* 0x10000 + 3001 is 68537, whose low 16 bits are 3001. The two coordinates leave the arena on
     opposite sides, so one call exercises both the lower and the upper clamp. */
  morvikSimPlaceRobot(0x10000 + 3001, -50.0, 2000.0, 0.0); /* only the low 16 bits count */
  check(morvikSimRobotCount() == 2, "two robots placed");
  check(morvikSimGetRobot(3000, &robot) == 0 && robot.x == 200.0 && robot.y == 300.0 &&
            robot.headingDeg == 90.0,
        "the pose as placed");
  check(morvikSimGetRobot(3001, &robot) == 0 && robot.address == 3001, "the low 16 bits name the robot");
  check(robot.x == MORVIK_SIM_ROBOT_DIAMETER_MM / 2 &&
            robot.y == MORVIK_SIM_ARENA_SIZE_MM - MORVIK_SIM_ROBOT_DIAMETER_MM / 2,
        "a place outside the walls is clamped inside");
  check(morvikSimGetRobots(NULL, 0) == 0 && morvikSimGetRobots(robots, -1) == 0, "no room, nothing written");
  check(morvikSimGetRobots(robots, 1) == 1 && robots[0].address == 3000, "capacity 1: the lowest address");
  check(morvikSimGetRobots(robots, 2) == 2 && robots[1].address == 3001, "by ascending address");

  /* Values that are not numbers change nothing. */
  morvikSimPlaceRobot(3000, NAN, 100.0, 0.0);
  /* Each of these calls has one bad argument among good ones, so x, y and heading must each be
     tested before anything is stored. */
  morvikSimPlaceRobot(3000, 100.0, INFINITY, 0.0);
  morvikSimPlaceRobot(3000, 100.0, 100.0, NAN);
  /* Robot 3002 does not exist yet, so the count staying at 2 shows that the pose is refused before
     a robot is created. */
  morvikSimPlaceRobot(3002, NAN, NAN, NAN);
  check(morvikSimRobotCount() == 2, "no robot made from a NaN pose");
  check(morvikSimGetRobot(3000, &robot) == 0 && robot.x == 200.0 && robot.y == 300.0 &&
            robot.headingDeg == 90.0,
        "the pose stays");
  morvikSimSetBatteryCharge(3000, 0.5);
  morvikSimSetBatteryCharge(3000, NAN);
  morvikSimSetBatteryCharge(3000, 7.0);
  check(morvikSimGetRobot(3000, &robot) == 0 && robot.batteryCharge == 1.0,
        "a NaN charge is ignored, 7 is full");
  /* Unlike an infinite coordinate, an infinite charge is clamped to the range 0 to 1 and not
     ignored. */
  morvikSimSetBatteryCharge(3000, -INFINITY);
  check(morvikSimGetRobot(3000, &robot) == 0 && robot.batteryCharge == 0.0, "minus infinity is empty");
  morvikSimSetReplyLoss(NAN, 1);
  morvikSimSetRobotReplyLoss(3000, NAN);

  /* Placing robots and setting charges are not command packets, so the log is still empty here. */
  check(morvikSimCommandLogSize() == 0 && morvikSimGetCommandLog(commands, 1) == 0, "an empty log");
  check(morvikSimCommandCount() == 0, "no command yet");
  /* There is no result to compare: the call only has to return when given NULL. */
  morvikSimGetCallCounts(NULL);
  morvikSimGetCallCounts(&counts);
  check(counts.init == 0 && counts.bulkOut == 0, "no libusb call yet");
  check(morvikSimNowUs() > 0, "a clock");
  check(morvikSimSelectBaseStation(1) == -1 && morvikSimSelectedBaseStation() == 0,
        "an unknown number selects nothing");

  morvikSimReset();
  check(morvikSimRobotCount() == 0, "reset empties the arena");
  /* The library's header beside it: nothing registered, the fixed results. */
  check(getSelector(3000) == 255, "the library answers beside the simulator");
  {
    /* The overhead camera: its range rules, and a small frame with one fixed marker. */
    static uint8_t frame[64 * 48];
    /* Entry 4 is row 1, column 1 of the 3 by 3 cells, the middle one. */
    static const uint8_t bits[9] = {0, 0, 0, 0, 1, 0, 0, 0, 0};
    MorvikSimCamera camera;
    MorvikSimMarker marker = {-1, 500.0, 500.0, 0.0, 400.0, 90.0, 3, bits};
    /* Starts negative so that a time of 0 or more proves the render wrote it. */
    int64_t time = -1;
    morvikSimCameraDefaults(NULL);
    morvikSimCameraDefaults(&camera);
    check(camera.width == 1920 && camera.height == 1080 && camera.brightness == 1.0, "camera defaults");
    /* Only the size is changed, after the defaults have filled the other fields; it has to match
       the 64 by 48 buffer. */
    camera.width = 64;
    camera.height = 48;
    check(morvikSimRenderCamera(NULL, NULL, 0, frame, 64, NULL) == -1, "no camera is refused");
    check(morvikSimRenderCamera(&camera, NULL, 1, frame, 64, NULL) == -1, "a NULL marker list is refused");
    /* 63 is one byte less than a row of 64 pixels. */
    check(morvikSimRenderCamera(&camera, NULL, 0, frame, 63, NULL) == -1, "a short stride is refused");
    check(morvikSimRenderCamera(&camera, &marker, 1, frame, 64, &time) == 0 && time >= 0, "a frame renders");
    /* The marker's white middle cell is under the image centre, its black border around it. */
    check(frame[24 * 64 + 32] > 200 && frame[24 * 64 + 28] < 60, "the marker is drawn where it lies");
    morvikSimSetCameraPresent(0);
    check(morvikSimRenderCamera(&camera, &marker, 1, frame, 64, NULL) == -2, "an unplugged camera gives -2");
    morvikSimSetCameraPresent(1);
  }
  if (failures == 0) {
    printf("sim C header: all checks passed\n");
  }
  /* The count is reduced to 0 or 1 because an exit status may keep only its low 8 bits, where 256
     failures would read as success. */
  return failures == 0 ? 0 : 1;
}
