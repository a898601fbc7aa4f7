// morvik-sim-wander: a swarm wandering in the simulated arena, avoiding the walls and each other.
//
//   morvik-sim-wander [--robots N] [--seconds S]
//
// Registers N robots (default 12, at most 100) with the addresses 3000 to 3000 + N - 1, runs the
// wander step every 100 ms and prints one status line a second, until S seconds have passed
// (default: until Ctrl-C).
#include <morvik-link.h>
#include <morvik-sim.h>
#include <morvik-wander.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> interrupted{false};

void onSignal(int) {
  interrupted = true;
}

// Reads a whole number in [low, high] or exits with a usage line.
int numberArgument(const char *option, const char *text, int low, int high) {
  char *end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < low || value > high) {
    std::fprintf(stderr, "morvik-sim-wander: %s takes a number from %d to %d, not '%s'\n", option, low, high,
                 text);
    std::exit(2);
  }
  return static_cast<int>(value);
}

struct Pose {
  double x, y;
};

} // namespace

int main(int argc, char **argv) {
  int count = 12;
  int seconds = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--robots") == 0 && i + 1 < argc) {
      count = numberArgument("--robots", argv[++i], 1, 100);
    } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = numberArgument("--seconds", argv[++i], 1, 24 * 3600);
    } else {
      std::fprintf(stderr, "usage: morvik-sim-wander [--robots N] [--seconds S]\n");
      return 2;
    }
  }
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);

  std::vector<int32_t> robots(static_cast<std::size_t>(count));
  for (int n = 0; n < count; ++n) {
    robots[static_cast<std::size_t>(n)] = 3000 + n;
  }
  setLowCpuPacing(1); // a quiet machine: sleep between exchanges instead of polling the clock
  startCommunication(robots.data(), count);

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  std::vector<Pose> last(robots.size(), Pose{0, 0});
  double travelled = 0.0;
  auto poses = [&](std::vector<Pose> &out) {
    for (std::size_t n = 0; n < robots.size(); ++n) {
      MorvikSimRobot r{};
      if (morvikSimGetRobot(robots[n], &r) == 0) {
        out[n] = {r.x, r.y};
      }
    }
  };
  poses(last);

  for (int tick = 1; !interrupted && (seconds == 0 || tick <= seconds * 10); ++tick) {
    morvikWanderStep(robots.data(), count);
    std::this_thread::sleep_until(start + tick * std::chrono::milliseconds(100));
    if (tick % 10 != 0) {
      continue;
    }
    std::vector<Pose> now(robots.size(), Pose{0, 0});
    poses(now);
    double moved = 0.0;
    int turning = 0, answering = 0;
    for (std::size_t n = 0; n < robots.size(); ++n) {
      moved += std::hypot(now[n].x - last[n].x, now[n].y - last[n].y);
      MorvikSimRobot r{};
      if (morvikSimGetRobot(robots[n], &r) == 0 && r.leftSpeed != r.rightSpeed) {
        ++turning;
      }
      if (getRFQuality(robots[n]) >= 50.0) {
        ++answering;
      }
    }
    travelled += moved;
    last = now;
    std::printf("%d s: %d robots, %d answering, %d turning, mean speed %.0f mm/s, travelled %.0f mm\n",
                tick / 10, count, answering, turning, moved / count, travelled);
    std::fflush(stdout);
  }

  stopCommunication();
  return 0;
}
