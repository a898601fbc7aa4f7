// record-swarm: drives a swarm along curves for a while and records every exchange.
//
//   record-swarm FILE [--robots N] [--seconds S] [--first ADDRESS] [--reply-loss P]
//
// The robots (default 12, addresses from 3000) drive arcs of different radii; one that sees an
// obstacle ahead turns on the spot until the way is clear. Afterwards `morvik-export FILE --csv
// OUT` gives the data as CSV, and examples/python/plot_recording.py draws it. --reply-loss (the
// simulator build only) loses that share of replies, as a noisy radio would.
#include <morvik-link.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#ifdef MORVIK_EXAMPLE_SIMULATED
#include <morvik-sim/control.h>
#endif

int main(int argc, char **argv) {
  if (argc < 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: %s FILE [--robots N] [--seconds S] [--first ADDRESS] [--reply-loss P]\n",
                 argv[0]);
    return 2;
  }
  const char *file = argv[1];
  int32_t count = 12, first = 3000;
  double seconds = 20, loss = 0;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--robots") == 0) {
      count = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--seconds") == 0) {
      seconds = std::atof(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--first") == 0) {
      first = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--reply-loss") == 0) {
      loss = std::atof(argv[i + 1]);
    }
  }
  if (count < 1 || count > 100) {
    std::fprintf(stderr, "record-swarm: --robots takes 1 to 100\n");
    return 2;
  }
#ifdef MORVIK_EXAMPLE_SIMULATED
  morvik::sim::setReplyLoss(loss, 1);
#else
  if (loss > 0) {
    std::fprintf(stderr, "record-swarm: --reply-loss works on the simulator only\n");
  }
#endif

  std::vector<int32_t> robots;
  for (int32_t n = 0; n < count; ++n) {
    robots.push_back(first + n);
  }
  // Recording first, so that the registration's exchanges are in the file too.
  if (startRecording(file) != 0) {
    return 1; // the reason is on standard error
  }
  setLowCpuPacing(1); // a quiet machine: sleep between exchanges instead of polling the clock
  // The loop below rewrites every speed each 50 ms; should it stall, the robots stop after half a
  // second instead of driving on at their last speeds.
  setCommandTimeout(500);
  startCommunication(robots.data(), count);
  for (int32_t robot : robots) {
    turnOnFrontIRs(robot);
    setRed(robot, static_cast<uint8_t>(robot * 37 % 100));
    setBlue(robot, static_cast<uint8_t>(robot * 53 % 100));
  }

  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    for (int32_t n = 0; n < count; ++n) {
      const int32_t robot = robots[static_cast<size_t>(n)];
      // Proximity sensors 0 and 7 look ahead.
      const bool blocked = getProximity(robot, 0) > 300 || getProximity(robot, 7) > 300;
      const int8_t outer = static_cast<int8_t>(25 + n % 4 * 5);
      const int8_t inner = static_cast<int8_t>(outer - 6 - n % 3 * 4);
      setLeftSpeed(robot, blocked ? 20 : (n % 2 == 0 ? outer : inner));
      setRightSpeed(robot, blocked ? -20 : (n % 2 == 0 ? inner : outer));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  stopRobots(500'000); // every robot told to stop, and its delivery waited for
  stopCommunication();
  const int32_t result = stopRecording();
  std::printf("record-swarm: %d robots for %g s recorded to %s%s\n", count, seconds, file,
              result == 0 ? "" : " (with gaps, see above)");
  return result == 0 ? 0 : 1;
}
