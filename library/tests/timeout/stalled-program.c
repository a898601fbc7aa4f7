/*
 * A C program that drives its robots and then stalls: its main thread stops calling setters and
 * sleeps, as a program in a deadlock or at a breakpoint would. With a 300 ms command timeout the
 * library must stop every robot on its own. A watcher thread of this program reads the simulated
 * base station's log of command packets and prints, per robot, what it found:
 *
 *   robot ADDRESS early E late L stopped S rest R timedout T
 *
 * E: packets of the robot that carried speed 0 although they arrived before the timeout ran out;
 * L: packets of the robot with its old speed that arrived after the timeout had run out (one may be
 *    under way when it runs out; the next must carry the stop); S: 1 once a packet carried 0;
 * "ran out" is judged from clock readings before and after the last writes, so a late wake-up of
 * the main thread between them cannot be taken for a wrong stop.
 * R: 1 when the simulated robot then stood still; T: commandTimedOut().
 * "kept" as second argument keeps commanding the first robot from a second thread: it must drive on.
 *
 * Usage: stalled-program ROBOTS [kept]
 */
#include <morvik-link.h>
#include <morvik-sim.h>

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define TIMEOUT_MS 300
#define SPEED 40
#define LOG_CAPACITY 20000

static int32_t robots[MORVIK_MAX_ROBOTS];
static int robotCount;
static int keepFirst;
/* Around the main thread's last writes, on the simulator's clock. */
static int64_t lastWriteStartUs, lastWriteEndUs;
static MorvikSimCommand logCopy[LOG_CAPACITY];

static void pauseMs(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
}

static void driveAll(void) {
  for (int n = 0; n < robotCount; ++n) {
    setLeftSpeed(robots[n], SPEED);
    setRightSpeed(robots[n], SPEED);
  }
}

static int simSpeedIs(int32_t address, int speed) {
  MorvikSimRobot robot;
  return morvikSimGetRobot(address, &robot) == 0 && robot.leftSpeed == speed && robot.rightSpeed == speed;
}

static void *keepCommanding(void *unused) {
  (void)unused;
  for (;;) { /* a heartbeat: the same speed, written again and again */
    setLeftSpeed(robots[0], SPEED);
    setRightSpeed(robots[0], SPEED);
    pauseMs(20);
  }
  return NULL;
}

/* The speed bytes of the robot in a logged packet; 0 when the packet does not carry it. */
static int slotOf(const MorvikSimCommand *record, int32_t address, uint8_t *left, uint8_t *right) {
  for (int k = 0; k < MORVIK_ROBOTS_PER_PACKET; ++k) {
    const uint8_t *slot = record->bytes + 1 + 15 * k;
    if (((slot[13] << 8) | slot[14]) == (address & 0xFFFF)) {
      *right = slot[4];
      *left = slot[5];
      return 1;
    }
  }
  return 0;
}

static int allStoppedButKept(void) {
  for (int n = keepFirst ? 1 : 0; n < robotCount; ++n) {
    if (!simSpeedIs(robots[n], 0)) {
      return 0;
    }
  }
  return 1;
}

/* True once the robot's pose stays the same over ten more packets (its wheels slow down first). */
static int comesToRest(int32_t address) {
  MorvikSimRobot before, after;
  for (int tries = 0; tries < 1000; ++tries) {
    morvikSimGetRobot(address, &before);
    const uint64_t sent = morvikSimCommandCount();
    while (morvikSimCommandCount() < sent + 10) {
      pauseMs(1);
    }
    morvikSimGetRobot(address, &after);
    if (before.x == after.x && before.y == after.y && before.headingDeg == after.headingDeg) {
      return 1;
    }
  }
  return 0;
}

static void *watch(void *unused) {
  (void)unused;
  /* Bounded only to catch a hang: the stops come within 300 ms plus a rotation. */
  for (int n = 0; n < 60000 && !allStoppedButKept(); ++n) {
    pauseMs(1);
  }
  const int logged = morvikSimGetCommandLog(logCopy, LOG_CAPACITY);
  const int64_t earliest = lastWriteStartUs + (int64_t)TIMEOUT_MS * 1000;
  const int64_t latest = lastWriteEndUs + (int64_t)TIMEOUT_MS * 1000;
  const uint8_t forward = 0x80 | SPEED, standing = 0x80;
  for (int n = 0; n < robotCount; ++n) {
    int early = 0, late = 0, stopped = 0;
    for (int r = 0; r < logged; ++r) {
      uint8_t left, right;
      if (!slotOf(&logCopy[r], robots[n], &left, &right)) {
        continue;
      }
      if (left == standing && right == standing) {
        stopped = 1;
        early += logCopy[r].timeUs <= earliest ? 1 : 0;
      } else if (left == forward && right == forward && logCopy[r].timeUs > latest && !stopped) {
        ++late;
      }
    }
    const int rest = stopped && comesToRest(robots[n]);
    printf("robot %d early %d late %d stopped %d rest %d timedout %d\n", (int)robots[n], early, late, stopped,
           rest, commandTimedOut(robots[n]));
  }
  fflush(stdout);
  _exit(0);
  return NULL;
}

int main(int argc, char **argv) {
  robotCount = argc > 1 ? atoi(argv[1]) : 1;
  keepFirst = argc > 2 && strcmp(argv[2], "kept") == 0;
  if (robotCount < 1 || robotCount > MORVIK_MAX_ROBOTS) {
    fprintf(stderr, "usage: stalled-program ROBOTS [kept]\n");
    return 2;
  }
  for (int n = 0; n < robotCount; ++n) {
    robots[n] = 3000 + n;
  }
  morvikSimSetCommandLogCapacity(LOG_CAPACITY);
  startCommunication(robots, robotCount);
  setCommandTimeout(TIMEOUT_MS);
  /* Drive until every robot has its speed, rewriting it as a heartbeat meanwhile. */
  driveAll();
  for (int n = 0; n < robotCount; ++n) {
    while (!simSpeedIs(robots[n], SPEED)) {
      driveAll();
      pauseMs(10);
    }
  }
  if (keepFirst) {
    pthread_t keeper;
    pthread_create(&keeper, NULL, keepCommanding, NULL);
    pthread_detach(keeper);
  }
  morvikSimClearCommandLog();
  lastWriteStartUs = morvikSimNowUs();
  driveAll(); /* the last writes of the main thread */
  lastWriteEndUs = morvikSimNowUs();
  pthread_t watcher;
  pthread_create(&watcher, NULL, watch, NULL);
  for (;;) { /* stalled */
    pause();
  }
}
