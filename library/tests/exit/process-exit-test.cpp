// A program that ends while communication runs ends normally: its own exit status, its buffered
// output written, no abort from a thread still running at static destruction, and its robots
// stopped before communication ends.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char **environ;

namespace {

struct Outcome {
  bool exited = false;
  int status = -1; // exit status, or the signal number when not exited
  std::string out, err;
};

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

// Runs the program with stdout and stderr on pipes, so that stdout is fully buffered as in a pipeline.
Outcome run(const std::string &mode) {
  int out[2], err[2];
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(err), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  const std::string program = EXIT_WHILE_RUNNING;
  char *argv[] = {const_cast<char *>(program.c_str()), const_cast<char *>(mode.c_str()), nullptr};
  pid_t pid = 0;
  Outcome outcome;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  EXPECT_EQ(spawned, 0) << program;
  // The child's stderr is small; reading stdout to its end first cannot block it.
  outcome.out = drain(out[0]);
  outcome.err = drain(err[0]);
  int status = 0;
  if (spawned == 0 && waitpid(pid, &status, 0) == pid) {
    outcome.exited = WIFEXITED(status);
    outcome.status = outcome.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  }
  return outcome;
}

} // namespace

TEST(ProcessExit, EndingWhileCommunicatingEndsNormally) {
  const struct {
    const char *mode;
    int status;
  } cases[] = {{"return", 0}, {"exit", 3}, {"paused", 4}, {"waiting", 5}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mode);
    const Outcome outcome = run(c.mode);
    EXPECT_TRUE(outcome.exited) << "ended by signal " << outcome.status << "; stderr:\n" << outcome.err;
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, std::string("started in mode ") + c.mode +
                               ", delivered 1\n"
                               "at exit robot 1000 drives 0 0\n"
                               "at exit robot 1001 drives 0 0\n")
        << "the buffered output was lost, or a robot was left driving";
    EXPECT_EQ(outcome.err.find("terminate"), std::string::npos) << outcome.err;
  }
}
