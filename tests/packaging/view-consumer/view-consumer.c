/* A C99 program outside the project that serves the live view of its robots from the installed
 * package: it starts communication on the simulated base station, starts the view on a free port,
 * reads /api/robots from itself over a plain socket and stops both again. Built through the CMake
 * package (libmorvik-link-sim.a) and through pkg-config (libmorvik-link-sim.so). */
#define _POSIX_C_SOURCE 200112L

#include <morvik-link.h>
#include <morvik-view.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

static int failures = 0;

static void check(int ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "view-consumer: FAILED %s\n", what);
    failures++;
  }
}

/* Connects to 127.0.0.1:port; -1 when nothing listens there. */
static int connectLocal(uint16_t port) {
  struct sockaddr_in to;
  struct timeval timeout = {5, 0}; /* a hung server fails the test instead of stalling it */
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    return -1;
  }
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  memset(&to, 0, sizeof to);
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, (const struct sockaddr *)&to, sizeof to) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

/* GET path from 127.0.0.1:port into reply (NUL-terminated); the length read, or -1. */
static long httpGet(uint16_t port, const char *path, char *reply, size_t capacity) {
  char request[256];
  size_t used = 0;
  ssize_t n;
  int fd = connectLocal(port);
  if (fd < 0) {
    return -1;
  }
  snprintf(request, sizeof request, "GET %s HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", path);
  if (send(fd, request, strlen(request), 0) != (ssize_t)strlen(request)) {
    close(fd);
    return -1;
  }
  while (used + 1 < capacity && (n = recv(fd, reply + used, capacity - 1 - used, 0)) > 0) {
    used += (size_t)n;
  }
  close(fd);
  reply[used] = '\0';
  return (long)used;
}

static int countOf(const char *text, const char *what) {
  int count = 0;
  const char *at = text;
  while ((at = strstr(at, what)) != NULL) {
    count++;
    at += strlen(what);
  }
  return count;
}

int main(void) {
  static char reply[1 << 16];
  const int32_t robots[3] = {3000, 3001, 3002};
  const char *body;
  uint16_t port;
  int fd;

  startCommunication(robots, 3);
  check(morvikViewStart(NULL, 0) == 0, "the view starts on a free port");
  port = morvikViewPort();
  check(port != 0, "the view tells its port");
  check(morvikViewStart(NULL, 0) == -1, "a second view in the same process is refused");

  check(httpGet(port, "/api/robots", reply, sizeof reply) > 0, "GET /api/robots answers");
  body = strstr(reply, "\r\n\r\n");
  check(strncmp(reply, "HTTP/1.1 200 ", 13) == 0, "GET /api/robots is 200");
  check(body != NULL && strstr(reply, "application/json") != NULL && strstr(reply, "application/json") < body,
        "the snapshot is JSON");
  body = body != NULL ? body + 4 : "";
  check(strstr(body, "\"source\":\"sim\"") != NULL, "the snapshot comes from the simulator");
  check(strstr(body, "\"arena_mm\":1000") != NULL, "the snapshot gives the arena");
  check(strstr(body, "\"address\":3000") != NULL && strstr(body, "\"address\":3001") != NULL &&
            strstr(body, "\"address\":3002") != NULL,
        "the snapshot names the three robots");
  check(countOf(body, "\"address\":") == 3, "the snapshot names no other robot");
  printf("view-consumer: %.200s\n", body);

  morvikViewStop();
  check(morvikViewPort() == 0, "no port after stop");
  fd = connectLocal(port);
  check(fd < 0, "the port is released after stop");
  if (fd >= 0) {
    close(fd);
  }
  stopCommunication();

  if (failures == 0) {
    printf("view-consumer: all checks passed\n");
  }
  return failures == 0 ? 0 : 1;
}
