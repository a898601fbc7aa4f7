/*
 * Starts a program with its stdout and stderr each on a pipe, reads both to their end and then
 * reaps the child. Failing to create the pipes or to start the program is reported in the
 * outcome's err text, with exited left false.
 */
#include "child-process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace morvik::testing {

namespace {

// Takes over the descriptor and closes it. Reading ends at end of file or at an error.
std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return text;
}

} // namespace

ChildOutcome runChild(const std::string &program, const std::vector<std::string> &args) {
  ChildOutcome outcome;
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) {
    outcome.err = "no pipe";
    return outcome;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  std::vector<char *> argv{const_cast<char *>(program.c_str())};
  for (const std::string &arg : args) {
    argv.push_back(const_cast<char *>(arg.c_str()));
  }
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write ends must be closed before draining, or read would never see end of file.
  close(out[1]);
  close(err[1]);
  if (spawned != 0) {
    close(out[0]);
    close(err[0]);
    outcome.err = "could not start " + program;
    return outcome;
  }
  // The children's stderr is small; reading stdout to its end first cannot block them.
  outcome.out = drain(out[0]);
  outcome.err = drain(err[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) == pid) {
    // exit(3) gives exited true and status 3; death by SIGKILL gives false and 9.
    outcome.exited = WIFEXITED(status);
    outcome.status = outcome.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  }
  return outcome;
}

} // namespace morvik::testing
