// swarm-status: registers twelve robots and prints their link quality and battery every second.
//
//   swarm-status [--first ADDRESS] [--seconds S]
//
// The robots get the addresses ADDRESS to ADDRESS + 11 (default 3000). Link quality is measured
// over windows of 5 seconds and reads 100 until the first window ends.
#include <morvik-link.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char **argv) {
  constexpr int32_t kRobots = 12;
  int32_t first = 3000;
  int seconds = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--first") == 0) {
      first = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--seconds") == 0) {
      seconds = std::atoi(argv[i + 1]);
    }
  }

  int32_t robots[kRobots];
  for (int32_t n = 0; n < kRobots; ++n) {
    robots[n] = first + n;
  }
  setLowCpuPacing(1); // a quiet machine: sleep between exchanges instead of polling the clock
  startCommunication(robots, kRobots);

  const auto start = std::chrono::steady_clock::now();
  for (int s = 1; s <= seconds; ++s) {
    std::this_thread::sleep_until(start + std::chrono::seconds(s));
    std::printf("after %d s\n  robot   link %%  battery %%\n", s);
    for (int32_t robot : robots) {
      getBatteryAdc(robot); // measures; getBatteryPercent() returns what this call computed
      std::printf("  %5d   %6.1f   %9d\n", robot, getRFQuality(robot), getBatteryPercent(robot));
    }
    std::fflush(stdout);
  }

  stopCommunication();
  return 0;
}
