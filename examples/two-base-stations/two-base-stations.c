/*
 * two-base-stations: more robots than one base station serves, or two experiments on one PC.
 *
 *   two-base-stations [--robots N] [--seconds S] PORTPATH PORTPATH...
 *
 * One library instance serves one base station, and a process holds one library instance. So the
 * parent starts one child process per base station (the port paths as `morvik-list` prints them),
 * each with MORVIK_BASE_STATION set to its path. Each child registers N robots (1..100) and drives
 * them slowly; robot n of base station b has the address 3000 + 100 b + n. The children report every
 * robot's state through a pipe, and the parent gathers them into one table of all the robots.
 *
 * The parent itself never starts communication: it only starts, reads and waits for the children.
 * Exit status 0 when every child ran and every robot answered.
 */
#define _POSIX_C_SOURCE 200809L

#include <morvik-link.h>

#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kMaxStations = 8, kMaxRobotsPerStation = 100, kLineSize = 256 };

static int32_t robotAddress(int station, int n) {
  return 3000 + 100 * station + n;
}

static void sleepMs(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

/* ------------------------------------------------------------------------------------------------
 * The child: one base station, its robots, one line per robot and second on standard output
 * --------------------------------------------------------------------------------------------- */

static int runChild(int station, int robots, int seconds) {
  int32_t addresses[kMaxRobotsPerStation];
  int answered[kMaxRobotsPerStation];
  for (int n = 0; n < robots; ++n) {
    addresses[n] = robotAddress(station, n);
  }
  setLowCpuPacing(1); /* a quiet machine: sleep between exchanges instead of polling */
  /* Should this child hang, its robots stop within 3 s instead of driving on; the speeds are
   * written again every second below, as a heartbeat. */
  setCommandTimeout(3000);
  startCommunication(addresses, robots); /* opens the base station MORVIK_BASE_STATION names */
  if (getBaseStationState() != 0) {
    printf("failed base station not opened\n");
    stopCommunication();
    return 2;
  }
  /* Which robots answer: each must take a command built from now on, within two seconds. */
  for (int n = 0; n < robots; ++n) {
    resetMessageIsSentFlag(addresses[n]);
    answered[n] = 0;
  }
  for (int waited = 0, missing = robots; missing > 0 && waited < 2000; waited += 10) {
    sleepMs(10);
    missing = 0;
    for (int n = 0; n < robots; ++n) {
      answered[n] = answered[n] || messageIsSent(addresses[n]) == 1;
      missing += !answered[n];
    }
  }
  for (int n = 0; n < robots; ++n) {
    setLeftSpeed(addresses[n], 10);
    setRightSpeed(addresses[n], 12);
  }
  for (int s = 1; s <= seconds; ++s) {
    sleepMs(1000);
    for (int n = 0; n < robots; ++n) {
      const int32_t a = addresses[n];
      setLeftSpeed(a, 10);
      setRightSpeed(a, 12);
      getBatteryAdc(a); /* measures; getBatteryPercent() returns what this call computed */
      printf("robot %d %d %d %.1f %d %d %d %d\n", n, a, answered[n], getRFQuality(a), getBatteryPercent(a),
             getOdomXpos(a), getOdomYpos(a), getOdomTheta(a));
    }
    printf("tick %d %d\n", s, getBaseStationState());
    fflush(stdout);
  }
  stopRobots(500000); /* stopCommunication() alone would leave the robots driving */
  stopCommunication();
  return 0;
}

/* ------------------------------------------------------------------------------------------------
 * The parent: one child per base station, and the gathered table
 * --------------------------------------------------------------------------------------------- */

typedef struct {
  int32_t address;
  int seen, answered;
  double link;
  int battery, x, y, theta;
} RobotState;

typedef struct {
  const char *path;
  pid_t pid;
  int fd; /* read end of its pipe; -1 once it closed */
  char pending[kLineSize * 4];
  size_t used;
  int ticks;  /* seconds it has reported */
  int failed; /* it could not open its base station */
  RobotState robots[kMaxRobotsPerStation];
} Child;

static Child children[kMaxStations];

static pid_t startChild(const char *self, const char *path, int station, int robots, int seconds, int *fd) {
  int ends[2];
  if (pipe(ends) != 0) {
    return -1;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    char stationArg[16], robotsArg[16], secondsArg[16];
    snprintf(stationArg, sizeof stationArg, "%d", station);
    snprintf(robotsArg, sizeof robotsArg, "%d", robots);
    snprintf(secondsArg, sizeof secondsArg, "%d", seconds);
    dup2(ends[1], STDOUT_FILENO);
    close(ends[0]);
    close(ends[1]);
    setenv("MORVIK_BASE_STATION", path, 1);
    execl(self, self, "--child", stationArg, robotsArg, secondsArg, (char *)NULL);
    perror("two-base-stations: exec");
    _exit(127);
  }
  close(ends[1]);
  if (pid < 0) {
    close(ends[0]);
    return -1;
  }
  *fd = ends[0];
  return pid;
}

static void takeLine(Child *child, const char *line) {
  int n, address, answered, battery, x, y, theta, tick, state;
  double link;
  if (sscanf(line, "robot %d %d %d %lf %d %d %d %d", &n, &address, &answered, &link, &battery, &x, &y,
             &theta) == 8 &&
      n >= 0 && n < kMaxRobotsPerStation) {
    RobotState *r = &child->robots[n];
    r->address = address;
    r->seen = 1;
    r->answered = answered;
    r->link = link;
    r->battery = battery;
    r->x = x;
    r->y = y;
    r->theta = theta;
  } else if (sscanf(line, "tick %d %d", &tick, &state) == 2) {
    child->ticks = tick;
  } else if (strncmp(line, "failed", 6) == 0) {
    child->failed = 1;
  }
}

/* Reads what the child wrote and takes every complete line; false once its pipe is closed. */
static int readChild(Child *child) {
  const ssize_t got = read(child->fd, child->pending + child->used, sizeof child->pending - child->used - 1);
  if (got <= 0) {
    return got < 0 && errno == EINTR;
  }
  child->used += (size_t)got;
  child->pending[child->used] = '\0';
  char *start = child->pending;
  for (char *end = strchr(start, '\n'); end != NULL; end = strchr(start, '\n')) {
    *end = '\0';
    takeLine(child, start);
    start = end + 1;
  }
  child->used = strlen(start);
  memmove(child->pending, start, child->used);
  return 1;
}

static void printSummary(int count, int robots, int second) {
  int answered = 0, stations = 0;
  for (int c = 0; c < count; ++c) {
    int here = 0;
    for (int n = 0; n < robots; ++n) {
      here += children[c].robots[n].seen && children[c].robots[n].answered;
    }
    answered += here;
    stations += here > 0;
  }
  printf("after %d s: %d of %d robots answered, on %d of %d base stations\n", second, answered,
         count * robots, stations, count);
  fflush(stdout);
}

static void printTable(int count, int robots) {
  printf("  base station  robot  answered  link %%  battery %%      x      y  theta\n");
  for (int c = 0; c < count; ++c) {
    for (int n = 0; n < robots; ++n) {
      const RobotState *r = &children[c].robots[n];
      if (r->seen) {
        printf("  %-12s  %5d  %8s  %6.1f  %9d  %5d  %5d  %5d\n", children[c].path, r->address,
               r->answered ? "yes" : "no", r->link, r->battery, r->x, r->y, r->theta);
      }
    }
  }
}

static int runParent(const char *self, char **paths, int count, int robots, int seconds) {
  for (int c = 0; c < count; ++c) {
    children[c].path = paths[c];
    children[c].pid = startChild(self, paths[c], c, robots, seconds, &children[c].fd);
    if (children[c].pid < 0) {
      fprintf(stderr, "two-base-stations: cannot start the process for %s\n", paths[c]);
      children[c].fd = -1;
    }
  }
  int printed = 0;
  for (;;) {
    struct pollfd fds[kMaxStations];
    int open = 0;
    for (int c = 0; c < count; ++c) {
      fds[c].fd = children[c].fd;
      fds[c].events = POLLIN;
      fds[c].revents = 0;
      open += children[c].fd >= 0;
    }
    if (open == 0) {
      break;
    }
    if (poll(fds, (nfds_t)count, -1) < 0 && errno != EINTR) {
      break;
    }
    for (int c = 0; c < count; ++c) {
      if (children[c].fd >= 0 && (fds[c].revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
          !readChild(&children[c])) {
        close(children[c].fd);
        children[c].fd = -1;
      }
    }
    /* A second is complete once every child still running has reported it. */
    int slowest = seconds;
    for (int c = 0; c < count; ++c) {
      if (children[c].fd >= 0 && children[c].ticks < slowest) {
        slowest = children[c].ticks;
      }
    }
    for (; printed < slowest; ++printed) {
      printSummary(count, robots, printed + 1);
    }
  }

  int ok = 1;
  for (int c = 0; c < count; ++c) {
    int status = 0;
    if (children[c].pid > 0 && waitpid(children[c].pid, &status, 0) == children[c].pid && WIFEXITED(status) &&
        WEXITSTATUS(status) == 0) {
      continue;
    }
    ok = 0;
    fprintf(stderr, "two-base-stations: the process for %s %s\n", children[c].path,
            children[c].failed ? "could not open its base station" : "did not finish");
  }
  printTable(count, robots);
  int answered = 0, stations = 0;
  for (int c = 0; c < count; ++c) {
    int here = 0;
    for (int n = 0; n < robots; ++n) {
      here += children[c].robots[n].answered;
    }
    answered += here;
    stations += here > 0;
  }
  printf("%d of %d robots answered, from %d of %d base stations\n", answered, count * robots, stations, count);
  return ok && answered == count * robots ? 0 : 1;
}

static void printUsage(FILE *to) {
  fprintf(to,
          "usage: two-base-stations [--robots 1..100] [--seconds S] PORTPATH... (1 to %d port paths, "
          "see morvik-list)\n",
          kMaxStations);
}

/* A whole decimal number from min to max; anything else (empty, trailing letters, out of range) is
 * refused rather than read as far as it goes. */
static int parseCount(const char *text, long min, long max, int *value) {
  char *end = NULL;
  errno = 0;
  const long parsed = strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || parsed < min || parsed > max) {
    return 0;
  }
  *value = (int)parsed;
  return 1;
}

/* Options may stand anywhere; every other argument is a port path. A port path never starts with
 * "-", so an unknown option (or --help) is never taken for one. */
static int parseArguments(int argc, char **argv, int *robots, int *seconds, char **paths, int *count) {
  *count = 0;
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
      printUsage(stdout);
      exit(0);
    }
    if (strcmp(arg, "--robots") == 0 || strcmp(arg, "--seconds") == 0) {
      const int isRobots = arg[2] == 'r';
      if (i + 1 >= argc) {
        fprintf(stderr, "two-base-stations: %s needs a number\n", arg);
        return 0;
      }
      const char *value = argv[++i];
      if (isRobots && !parseCount(value, 1, kMaxRobotsPerStation, robots)) {
        fprintf(stderr, "two-base-stations: --robots takes a number from 1 to %d, not '%s'\n",
                kMaxRobotsPerStation, value);
        return 0;
      }
      if (!isRobots && !parseCount(value, 1, INT_MAX, seconds)) {
        fprintf(stderr, "two-base-stations: --seconds takes a whole number of seconds from 1, not '%s'\n", value);
        return 0;
      }
    } else if (arg[0] == '-') {
      fprintf(stderr, "two-base-stations: unknown option '%s'\n", arg);
      return 0;
    } else if (*count == kMaxStations) {
      fprintf(stderr, "two-base-stations: at most %d port paths\n", kMaxStations);
      return 0;
    } else {
      paths[(*count)++] = argv[i];
    }
  }
  if (*count == 0) {
    fprintf(stderr, "two-base-stations: no port path given\n");
    return 0;
  }
  return 1;
}

int main(int argc, char **argv) {
  int robots = 4, seconds = 3;
  if (argc == 5 && strcmp(argv[1], "--child") == 0) {
    return runChild(atoi(argv[2]), atoi(argv[3]), atoi(argv[4]));
  }
  char *paths[kMaxStations];
  int count = 0;
  if (!parseArguments(argc, argv, &robots, &seconds, paths, &count)) {
    printUsage(stderr);
    return 2;
  }
  /* The children run this same program; /proc/self/exe finds it also when started through PATH. */
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) {
    snprintf(self, sizeof self, "%s", argv[0]);
  } else {
    self[length] = '\0';
  }
  return runParent(self, paths, count, robots, seconds);
}
