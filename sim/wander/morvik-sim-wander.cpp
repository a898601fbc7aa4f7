// morvik-sim-wander: a swarm wandering in the simulated arena, avoiding the walls and each other.
//
//   morvik-sim-wander [--robots N] [--seconds S] [--simulated-time]
//
// Registers N robots (default 12, at most 100) with the addresses 3000 to 3000 + N - 1, runs the
// wander step every 100 ms and prints one status line a second, until S seconds have passed
// (default: until Ctrl-C). With --simulated-time the seconds are simulated: the program steps the
// simulation itself, as fast as the machine allows, and says at the end how fast it ran.
#include <morvik-link.h>
#include <morvik-sim.h>
#include <morvik-wander.h>

#include <algorithm>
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
  bool simulatedTime = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--robots") == 0 && i + 1 < argc) {
      count = numberArgument("--robots", argv[++i], 1, 100);
    } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = numberArgument("--seconds", argv[++i], 1, 24 * 3600);
    } else if (std::strcmp(argv[i], "--simulated-time") == 0) {
      simulatedTime = true;
    } else {
      std::fprintf(stderr, "usage: morvik-sim-wander [--robots N] [--seconds S] [--simulated-time]\n");
      return 2;
    }
  }
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);

  std::vector<int32_t> robots(static_cast<std::size_t>(count));
  for (int n = 0; n < count; ++n) {
    robots[static_cast<std::size_t>(n)] = 3000 + n;
  }
  if (simulatedTime) {
    morvikSimSetSimulatedTime(1);
  } else {
    setLowCpuPacing(1); // a quiet machine: sleep between exchanges instead of polling the clock
  }
  using Clock = std::chrono::steady_clock;
  const auto wallStart = Clock::now();
  const uint64_t exchangesBefore = getExchangeCount();
  startCommunication(robots.data(), count);

  const auto start = Clock::now();
  const int64_t simulatedStart = morvikSimNowUs();
  // Waits until `tick` tenths of a second after the start: on the wall clock, or by stepping the
  // simulation that far.
  auto waitForTick = [&](int tick) {
    if (!simulatedTime) {
      std::this_thread::sleep_until(start + tick * std::chrono::milliseconds(100));
      return;
    }
    const int64_t due = simulatedStart + tick * int64_t{100'000};
    for (int64_t now = morvikSimNowUs(); now < due && now >= 0;) {
      // Exchanges take about 4 ms each: ask for the ones that fit, then for one more if needed.
      now = morvikSimStep(static_cast<uint32_t>(std::max<int64_t>((due - now) / 4001, 1)));
    }
  };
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
    waitForTick(tick);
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

  const double simulatedSeconds = static_cast<double>(morvikSimNowUs()) / 1e6;
  const uint64_t exchanges = getExchangeCount() - exchangesBefore;
  stopCommunication();
  if (simulatedTime) {
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    std::printf("%.1f s of simulated time in %.2f s: %.0f times real time, %.0f exchanges/s\n", simulatedSeconds,
                wall, simulatedSeconds / wall, static_cast<double>(exchanges) / wall);
  }
  return 0;
}
