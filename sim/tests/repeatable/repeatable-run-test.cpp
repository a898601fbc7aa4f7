// Two runs of the same seeded experiment in simulated time give the same command packets at the same
// simulated times and the same recording, byte for byte, also while every core is kept busy.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// FNV-1a, to name a file's contents in a failure message.
unsigned long long digest(const std::string &bytes) {
  unsigned long long h = 14695981039346656037ull;
  for (unsigned char c : bytes) {
    h = (h ^ c) * 1099511628211ull;
  }
  return h;
}

struct RunFiles {
  std::string recording, commands;
};

RunFiles runOnce(const std::string &name) {
  // The process id keeps two builds' runs of this test (asan and tsan side by side) apart.
  const std::string base = ::testing::TempDir() + "repeatable-" + std::to_string(getpid()) + "-" + name;
  RunFiles run{base + ".rec", base + ".commands"};
  const std::string command = std::string(REPEATABLE_RUN) + " 12 600 20261224 " + run.recording + " " +
                              run.commands;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return run;
}

// Keeps every core busy: stress-ng when the machine has it, else spinning threads of this process.
class CoresBusy {
public:
  CoresBusy() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::string count = std::to_string(cores);
    char arg0[] = "stress-ng", arg1[] = "--cpu", arg3[] = "--timeout", arg4[] = "300s", arg5[] = "--quiet";
    std::vector<char> countArg(count.begin(), count.end());
    countArg.push_back('\0');
    char *argv[] = {arg0, arg1, countArg.data(), arg3, arg4, arg5, nullptr};
    if (posix_spawnp(&stressNg_, "stress-ng", nullptr, nullptr, argv, environ) != 0) {
      stressNg_ = 0;
      for (unsigned i = 0; i < cores; ++i) {
        spinners_.emplace_back([this] {
          while (!done_.load(std::memory_order_relaxed)) {
          }
        });
      }
    }
  }
  ~CoresBusy() {
    done_ = true;
    for (auto &t : spinners_) {
      t.join();
    }
    if (stressNg_ > 0) {
      kill(stressNg_, SIGTERM);
      int status = 0;
      while (waitpid(stressNg_, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }

private:
  pid_t stressNg_ = 0;
  std::atomic<bool> done_{false};
  std::vector<std::thread> spinners_;
};

TEST(RepeatableRun, TenSimulatedMinutesOfTwelveRobotsRepeatByteForByteUnderLoad) {
  const RunFiles quiet = runOnce("quiet");
  RunFiles loaded;
  {
    CoresBusy busy;
    loaded = runOnce("loaded");
  }
  const std::string commandsA = slurp(quiet.commands), commandsB = slurp(loaded.commands);
  const std::string recordingA = slurp(quiet.recording), recordingB = slurp(loaded.recording);
  // 600 s at about 250 exchanges a second, each a 160-byte record and a logged command.
  EXPECT_GT(recordingA.size(), 140000u * 160u);
  EXPECT_GT(commandsA.size(), 140000u * 64u);
  EXPECT_TRUE(commandsA == commandsB) << "command logs differ: " << std::hex << digest(commandsA) << " and "
                                      << digest(commandsB);
  EXPECT_TRUE(recordingA == recordingB) << "recordings differ: " << std::hex << digest(recordingA) << " and "
                                        << digest(recordingB);
  for (const RunFiles &r : {quiet, loaded}) {
    std::remove(r.recording.c_str());
    std::remove(r.commands.c_str());
  }
}

} // namespace
