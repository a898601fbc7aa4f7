// A seeded experiment in simulated time, as a user's program would run it: a wandering swarm with
// reply loss, recorded, stepped 100 ms at a time. It writes the recording and the base station's
// command log (every command packet with its simulated arrival time) for a test to compare.
//
//   repeatable-run ROBOTS SECONDS SEED RECORDING COMMANDS
#include <morvik-link.h>
#include <morvik-sim.h>
#include <morvik-wander.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char **argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: repeatable-run ROBOTS SECONDS SEED RECORDING COMMANDS\n");
    return 2;
  }
  const int robots = std::atoi(argv[1]);
  const int seconds = std::atoi(argv[2]);
  const auto seed = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
  const int64_t exchanges = static_cast<int64_t>(seconds) * 250 + 2000;

  if (morvikSimSetSimulatedTime(1) != 0) {
    return 1;
  }
  morvikSimSetReplyLoss(0.05, seed);
  morvikSimSetNoiseSeed(seed);
  morvikSimSetCommandLogCapacity(static_cast<int>(exchanges));
  std::vector<int32_t> addresses;
  for (int n = 0; n < robots; ++n) {
    addresses.push_back(3000 + n);
  }
  if (startRecording(argv[4]) != 0) {
    return 1;
  }
  startCommunication(addresses.data(), robots);
  for (int tick = 0; tick < seconds * 10; ++tick) {
    morvikWanderStep(addresses.data(), robots);
    if (morvikSimStep(25) < 0) {
      return 1;
    }
  }
  stopRobots(200000);
  if (stopRecording() != 0) {
    return 1;
  }
  stopCommunication();

  std::vector<MorvikSimCommand> log(static_cast<size_t>(morvikSimCommandLogSize()));
  const int n = morvikSimGetCommandLog(log.data(), static_cast<int>(log.size()));
  std::FILE *out = std::fopen(argv[5], "wb");
  if (out == nullptr || std::fwrite(log.data(), sizeof(MorvikSimCommand), static_cast<size_t>(n), out) !=
                            static_cast<size_t>(n) || std::fclose(out) != 0) {
    return 1;
  }
  std::printf("%d commands, %.3f s of simulated time\n", n, static_cast<double>(morvikSimNowUs()) / 1e6);
  return 0;
}
