/*
 * A C program that ends while communication runs, without stopCommunication: by returning from
 * main, by exit() with a status, or while the exchanges are paused. Its buffered output must
 * survive, its status must be its own, and its driving robots must be told to stop: a handler of
 * its own, which runs after the library's, prints what the simulated robots last received.
 *
 * Usage: exit-while-running return|exit|paused|waiting [simulated]
 * With "simulated" it runs in simulated time, where the exit's wait for the stops steps the
 * simulation itself.
 */
#include <morvik-link.h>
#include <morvik-sim.h>

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const int32_t robots[2] = {1000, 1001};

static void *waitForever(void *unused) {
  (void)unused;
  /* Waits one after the other, still running when the process ends. */
  for (;;) {
    waitForUpdate(robots[1], 4000000000u);
  }
  return NULL;
}

static void reportRobots(void) {
  for (int n = 0; n < 2; ++n) {
    MorvikSimRobot robot;
    if (morvikSimGetRobot(robots[n], &robot) == 0) {
      printf("at exit robot %d drives %d %d\n", (int)robots[n], robot.leftSpeed, robot.rightSpeed);
    }
  }
}

int main(int argc, char **argv) {
  const char *mode = argc > 1 ? argv[1] : "return";
  if (argc > 2 && strcmp(argv[2], "simulated") == 0 && morvikSimSetSimulatedTime(1) != 0) {
    return 99;
  }
  /* Handlers run in the reverse order of their registration: this one after the library's, and
   * the simulator, set up by the first call, outlives both. */
  morvikSimRobotCount();
  atexit(reportRobots);
  startCommunication(robots, 2);
  setLeftSpeed(robots[0], 20);
  setRightSpeed(robots[0], 20);
  setLeftSpeed(robots[1], -20);
  waitForUpdate(robots[1], 1000000);
  /* Stays in the stdio buffer (stdout is a pipe) until the process ends normally. */
  printf("started in mode %s, delivered %d\n", mode, messageIsSent(robots[0]));

  if (strcmp(mode, "exit") == 0) {
    exit(3);
  }
  if (strcmp(mode, "paused") == 0) {
    stopTransferData();
    return 4;
  }
  if (strcmp(mode, "waiting") == 0) {
    pthread_t waiter;
    pthread_create(&waiter, NULL, waitForever, NULL);
    pthread_detach(waiter);
    return 5;
  }
  return 0;
}
