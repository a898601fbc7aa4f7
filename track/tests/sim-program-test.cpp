// morvik-track-sim as a user runs it: the simulator's camera over the config's wandering robots,
// a line of figures a second, and a clean end on SIGTERM.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "rendered-scene.h"

extern char **environ;

namespace morvik::track::test {
namespace {

TEST(TrackSimProgram, PrintsALineASecondAndEndsOnSigterm) {
  char dir[] = "/tmp/morvik-track-sim-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string config = std::string(dir) + "/arena.json";
  std::ofstream(config) << configJson(6, cornersAt(50));
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string program = MORVIK_TRACK_SIM_PROGRAM;
  std::string a0 = program, a1 = "--config", a3 = "--camera", a4 = "sim", a5 = "--width", a6 = "1280", a7 = "--height",
              a8 = "720";
  char *argv[] = {a0.data(), a1.data(), const_cast<char *>(config.c_str()), a3.data(), a4.data(),
                  a5.data(), a6.data(), a7.data(), a8.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  // Lines come as the program writes them; wait for one that sees every robot.
  std::FILE *lines = fdopen(out[0], "r");
  ASSERT_NE(lines, nullptr);
  char line[256];
  bool sawAll = false;
  while (!sawAll && std::fgets(line, sizeof line, lines) != nullptr) {
    sawAll = std::string(line).find("robots 6/6  unknown markers 0  seen twice 0  corners 4") != std::string::npos;
  }
  EXPECT_TRUE(sawAll) << "the last line: " << line;
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  std::fclose(lines);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::remove(config.c_str());
  rmdir(dir);
}

} // namespace
} // namespace morvik::track::test
