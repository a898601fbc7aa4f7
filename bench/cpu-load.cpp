#include "cpu-load.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

extern char **environ;

namespace morvik::bench {

namespace {

// Child processes of `parent`, from /proc/<pid>/stat (field 4 is the parent's pid).
unsigned childrenOf(pid_t parent) {
  unsigned count = 0;
  DIR *proc = opendir("/proc");
  if (proc == nullptr) {
    return 0;
  }
  while (const dirent *entry = readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
      continue;
    }
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')'); // the command name may hold spaces
    if (close == std::string::npos) {
      continue;
    }
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    long ppid = 0;
    rest >> state >> ppid;
    count += ppid == parent ? 1 : 0;
  }
  closedir(proc);
  return count;
}

bool exited(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == pid;
}

} // namespace

CpuLoad::CpuLoad(unsigned workers) {
  const std::string count = std::to_string(workers);
  const char *argv[] = {"stress-ng", "--cpu", count.c_str(), "--quiet", nullptr};
  // Its own lines (a warning when it is ended) would only interleave with the figures.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "stress-ng", &quiet, &attributes, const_cast<char **>(argv), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) {
    std::fprintf(stderr, "morvik-bench: cannot start stress-ng (apt-get install stress-ng)\n");
    return;
  }
  // Its workers are child processes: the load is there once all of them are.
  while (childrenOf(pid) < workers) {
    if (exited(pid)) {
      std::fprintf(stderr, "morvik-bench: stress-ng ended at its start\n");
      return;
    }
    std::this_thread::yield();
  }
  pid_ = pid;
}

CpuLoad::~CpuLoad() {
  if (pid_ > 0) {
    kill(-pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

} // namespace morvik::bench
