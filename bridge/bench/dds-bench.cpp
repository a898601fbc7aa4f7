// morvik-dds-bench: what a bridge costs, on the simulated base station with 100 robots.
//  - the exchange period's percentiles with the bridge publishing and without it, in slices that
//    alternate so both see the same machine, in both pacing modes;
//  - the bridge's CPU seconds per second (the process with it minus without it);
//  - command latency from a client's publish to the command packet on the wire (the OUT transfer
//    the simulated base station receives), p50 and p99, the client in a process of its own;
//  - a whole morvik-dds-sim process's CPU, how soon a quiet commander's robot is seen stopped and
//    how soon a killed bridge is noticed.
// Usage: morvik-dds-bench [--seconds S]   (S per pacing mode and state, default 6)
#include <morvik-link.h>
#include <morvik-sim.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bridge.h"
#include "remote-swarm.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
constexpr int kRobots = 100;
constexpr int32_t kFirst = 3000;
constexpr int32_t kProbe = 3042; // the robot the latency commands go to
constexpr int kLatencyCommands = 120;

std::vector<int32_t> addresses() {
  std::vector<int32_t> list;
  for (int i = 0; i < kRobots; ++i) {
    list.push_back(kFirst + i);
  }
  return list;
}

int64_t nowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// CPU seconds of this process's threads other than the main thread and the library's
// communication thread: the bridge's own thread and DDS's (which carry their own names).
double bridgeCpuSeconds() {
  const long ticks = sysconf(_SC_CLK_TCK);
  char self[64] = {};
  FILE *f = std::fopen("/proc/self/comm", "r");
  if (f != nullptr) {
    if (std::fgets(self, sizeof self, f) == nullptr) {
      self[0] = '\0';
    }
    std::fclose(f);
  }
  double total = 0;
  DIR *tasks = opendir("/proc/self/task");
  if (tasks == nullptr) {
    return 0;
  }
  while (dirent *entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') {
      continue;
    }
    const std::string dir = std::string("/proc/self/task/") + entry->d_name;
    char name[64] = {};
    if (FILE *c = std::fopen((dir + "/comm").c_str(), "r")) {
      if (std::fgets(name, sizeof name, c) == nullptr) {
        name[0] = '\0';
      }
      std::fclose(c);
    }
    if (std::strcmp(name, self) == 0) {
      continue; // the main thread and the library's thread keep the program's name
    }
    if (FILE *st = std::fopen((dir + "/stat").c_str(), "r")) {
      char buffer[1024] = {};
      const size_t got = std::fread(buffer, 1, sizeof buffer - 1, st);
      std::fclose(st);
      buffer[got] = '\0';
      const char *after = std::strrchr(buffer, ')'); // the name may hold spaces
      unsigned long utime = 0, stime = 0;
      if (after != nullptr &&
          std::sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) == 2) {
        total += static_cast<double>(utime + stime) / static_cast<double>(ticks);
      }
    }
  }
  closedir(tasks);
  return total;
}

// CPU seconds a process has used, from /proc.
double processCpuSecondsOf(pid_t pid) {
  const long ticks = sysconf(_SC_CLK_TCK);
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE *st = std::fopen(path, "r");
  if (st == nullptr) {
    return 0;
  }
  char buffer[1024] = {};
  const size_t got = std::fread(buffer, 1, sizeof buffer - 1, st);
  std::fclose(st);
  buffer[got] = '\0';
  const char *after = std::strrchr(buffer, ')');
  unsigned long utime = 0, stime = 0;
  if (after == nullptr ||
      std::sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2) {
    return 0;
  }
  return static_cast<double>(utime + stime) / static_cast<double>(ticks);
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) {
    return 0;
  }
  std::sort(v.begin(), v.end());
  const size_t index = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[index];
}

std::vector<MorvikSimCommand> commandLog() {
  std::vector<MorvikSimCommand> log(static_cast<size_t>(morvikSimCommandLogSize()));
  const int got = morvikSimGetCommandLog(log.data(), static_cast<int>(log.size()));
  log.resize(static_cast<size_t>(std::max(0, got)));
  return log;
}

// The client: watches every robot's state as a remote planner would, and on each line "go" from
// the parent publishes kLatencyCommands commands to the probe robot, each with its own small-LED
// pattern, printing "sent PATTERN MICROSECONDS" (steady clock, shared by the processes).
int runClient() {
  morvik::dds::RemoteSwarm swarm(0);
  if (!swarm.error().empty()) {
    std::fprintf(stderr, "client: %s\n", swarm.error().c_str());
    return 1;
  }
  for (int32_t a : addresses()) {
    swarm.addRobot(a);
  }
  for (int32_t a : addresses()) {
    swarm.waitFor(a, Clock::now() + 30s, [](const morvik::dds::RemoteRobot &r) { return r.ready(); });
  }
  std::printf("ready\n");
  std::fflush(stdout);
  char line[64];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    if (std::strncmp(line, "go", 2) != 0) {
      break;
    }
    for (int n = 0; n < kLatencyCommands; ++n) {
      const auto pattern = static_cast<uint8_t>(1 + n % 250);
      const int64_t sent = nowUs();
      swarm.update(kProbe, [pattern](morvik_msgs_msg_dds__RobotCommand_ &k) { k.small_leds = pattern; });
      std::printf("sent %u %lld\n", pattern, static_cast<long long>(sent));
      // More than one rotation apart, so each goes out before the next replaces it, at a point of
      // the rotation that is not tied to the one before.
      std::this_thread::sleep_for(std::chrono::microseconds(100000 + (n * 7919) % 100000));
    }
    std::printf("done\n");
    std::fflush(stdout);
  }
  return 0;
}

struct Slices {
  std::vector<double> periods[2]; // [0] without the bridge, [1] with it
  double cpu[2] = {}, wall[2] = {}; // the bridge's and DDS's threads
};

// Alternates one-second slices without and with the bridge publishing.
Slices measurePeriods(morvik::dds::Bridge &bridge, double seconds) {
  Slices s;
  const int slices = std::max(2, static_cast<int>(seconds * 2));
  for (int i = 0; i < slices; ++i) {
    const int on = i % 2;
    if (on) {
      bridge.start();
    }
    std::this_thread::sleep_for(100ms); // settle into the state before measuring it
    morvikSimClearCommandLog();
    const double cpu0 = bridgeCpuSeconds();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(1s);
    s.wall[on] += std::chrono::duration<double>(Clock::now() - t0).count();
    s.cpu[on] += bridgeCpuSeconds() - cpu0;
    const auto log = commandLog();
    for (size_t n = 1; n < log.size(); ++n) {
      s.periods[on].push_back(static_cast<double>(log[n].timeUs - log[n - 1].timeUs));
    }
    if (on) {
      bridge.stop();
    }
  }
  return s;
}

// One round of the client's commands: the time from each publish to the first command packet
// after it that carries its pattern to the probe robot, in milliseconds.
std::vector<double> measureLatency(FILE *toClient, FILE *fromClient) {
  morvikSimClearCommandLog();
  const int64_t simToSteady = nowUs() - morvikSimNowUs();
  std::fprintf(toClient, "go\n");
  std::fflush(toClient);
  std::vector<std::pair<int, int64_t>> sent;
  char line[128];
  while (std::fgets(line, sizeof line, fromClient) != nullptr && std::strncmp(line, "done", 4) != 0) {
    int pattern = 0;
    long long at = 0;
    if (std::sscanf(line, "sent %d %lld", &pattern, &at) == 2) {
      sent.emplace_back(pattern, at);
    }
  }
  std::this_thread::sleep_for(200ms); // the last one's rotation, before the log is read
  std::vector<double> latencies;
  const auto log = commandLog();
  for (const auto &[pattern, at] : sent) {
    for (const auto &c : log) {
      const int64_t t = c.timeUs + simToSteady;
      if (t < at) {
        continue;
      }
      bool found = false;
      for (int slot = 0; slot < 4 && !found; ++slot) {
        const uint8_t *b = c.bytes + 1 + 15 * slot;
        found = ((b[13] << 8) | b[14]) == (kProbe & 0xFFFF) && b[6] == pattern;
      }
      if (found) {
        latencies.push_back(static_cast<double>(t - at) / 1000.0);
        break;
      }
    }
  }
  return latencies;
}

} // namespace

int main(int argc, char **argv) {
  double seconds = 6;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--client") == 0) {
      return runClient();
    }
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    }
  }
  if (std::getenv("CYCLONEDDS_URI") == nullptr) {
    // Loopback with a tag of its own: a bench never meets a bridge someone runs on this machine.
    const std::string config = "<CycloneDDS><Domain id=\"any\"><General><Interfaces><NetworkInterface name=\"lo\"/>"
                               "</Interfaces><AllowMulticast>false</AllowMulticast></General><Discovery><Tag>bench-" +
                               std::to_string(getpid()) +
                               "</Tag><ParticipantIndex>auto</ParticipantIndex><MaxAutoParticipantIndex>60"
                               "</MaxAutoParticipantIndex><Peers><Peer address=\"127.0.0.1\"/></Peers></Discovery>"
                               "</Domain></CycloneDDS>";
    setenv("CYCLONEDDS_URI", config.c_str(), 1);
  }
  const auto list = addresses();
  morvikSimReset();
  morvikSimSetCommandLogCapacity(100000);
  setCommandTimeout(0);
  startCommunication(list.data(), kRobots);
  morvik::dds::BridgeSettings settings;
  settings.addresses = list;
  settings.rateHz = 10;
  settings.simulated = true;
  auto owned = std::make_unique<morvik::dds::Bridge>(settings);
  morvik::dds::Bridge &bridge = *owned;
  if (!bridge.error().empty()) {
    std::fprintf(stderr, "morvik-dds-bench: %s\n", bridge.error().c_str());
    return 1;
  }

  // The client, in a process of its own, as a planner on another machine would be.
  int toChild[2], fromChild[2];
  if (pipe(toChild) != 0 || pipe(fromChild) != 0) {
    return 1;
  }
  const pid_t child = fork();
  if (child == 0) {
    dup2(toChild[0], STDIN_FILENO);
    dup2(fromChild[1], STDOUT_FILENO);
    close(toChild[1]);
    close(fromChild[0]);
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = '\0';
    execl(self, self, "--client", static_cast<char *>(nullptr));
    _exit(127);
  }
  close(toChild[0]);
  close(fromChild[1]);
  FILE *toClient = fdopen(toChild[1], "w");
  FILE *fromClient = fdopen(fromChild[0], "r");
  bridge.start();
  char line[128];
  if (std::fgets(line, sizeof line, fromClient) == nullptr || std::strncmp(line, "ready", 5) != 0) {
    std::fprintf(stderr, "morvik-dds-bench: the client did not start\n");
    return 1;
  }
  bridge.stop();

  std::printf("morvik-dds-bench: %d simulated robots, state at %.0f Hz, a client in another process\n", kRobots,
              bridge.rateHz());
  std::printf("%-44s %10s %10s %10s %10s\n", "", "p50", "p99", "p99.9", "max");
  for (int lowCpu = 0; lowCpu < 2; ++lowCpu) {
    setLowCpuPacing(lowCpu);
    const Slices s = measurePeriods(bridge, seconds);
    for (int on = 0; on < 2; ++on) {
      char label[80];
      std::snprintf(label, sizeof label, "exchange period, %s, %s", lowCpu ? "low-CPU pacing" : "busy pacing",
                    on ? "bridge on" : "no bridge");
      std::printf("%-44s %10.1f %10.1f %10.1f %10.1f us\n", label, percentile(s.periods[on], 0.5),
                  percentile(s.periods[on], 0.99), percentile(s.periods[on], 0.999),
                  percentile(s.periods[on], 1.0));
    }
    const double cost = percentile(s.periods[1], 0.99) - percentile(s.periods[0], 0.99);
    std::printf("  %-42s %10.1f us   at most 20: %s\n", "the bridge's cost on the p99", cost, cost <= 20 ? "yes" : "NO");
    std::printf("  %-42s %10.4f CPU s/s  (%.4f while it does not publish)\n", "the bridge's and DDS's threads",
                s.cpu[1] / s.wall[1], s.cpu[0] / s.wall[0]);
  }

  // Latency: publish in the client, first OUT transfer carrying it here. With 100 robots most of
  // it is the wait for the robot's turn in the rotation; with its group alone, the bridge's part.
  setLowCpuPacing(1);
  bridge.start();
  const std::vector<int32_t> oneGroup{3040, 3041, kProbe, 3043};
  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      setRobotAddresses(oneGroup.data(), static_cast<int32_t>(oneGroup.size()));
    }
    const std::vector<double> latencies = measureLatency(toClient, fromClient);
    char label[80];
    std::snprintf(label, sizeof label, "command latency, publish to the wire, %s", round == 0 ? "100 robots" : "4 robots");
    std::printf("%-44s %10.2f %10.2f %10s %10.2f ms   (%zu commands; the robot's turn comes every %d ms)\n", label,
                percentile(latencies, 0.5), percentile(latencies, 0.99), "", percentile(latencies, 1.0),
                latencies.size(), round == 0 ? 100 : 4);
  }
  owned.reset(); // leaves DDS: the client's robots go, until the program below serves them
  stopCommunication();

  // A bridge as users run it: morvik-dds-sim beside this program, 100 robots, the whole process
  // (library, simulator, bridge, DDS), with the client subscribed to all its robots.
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  self[length > 0 ? length : 0] = '\0';
  std::string program(self);
  program = program.substr(0, program.rfind('/') + 1) + "morvik-dds-sim";
  int fromProgram[2];
  if (pipe(fromProgram) == 0) {
    const pid_t bridgePid = fork();
    if (bridgePid == 0) {
      dup2(fromProgram[1], STDOUT_FILENO);
      close(fromProgram[0]);
      execl(program.c_str(), program.c_str(), "--robots", "100", static_cast<char *>(nullptr));
      _exit(127);
    }
    close(fromProgram[1]);
    FILE *out = fdopen(fromProgram[0], "r");
    bool serving = false;
    while (!serving && std::fgets(line, sizeof line, out) != nullptr) {
      serving = std::strstr(line, "serving") != nullptr;
    }
    if (serving) {
      std::this_thread::sleep_for(1s); // past the start: discovery, the registration waits
      const double cpu0 = processCpuSecondsOf(bridgePid);
      const auto t0 = Clock::now();
      std::this_thread::sleep_for(std::chrono::duration<double>(std::max(2.0, seconds)));
      const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
      std::printf("%-44s %10.4f CPU s/s  (library with low-CPU pacing, simulator, bridge, DDS)\n",
                  "morvik-dds-sim, 100 robots, whole process", (processCpuSecondsOf(bridgePid) - cpu0) / wall);
      // What the safety rests on: a commander that goes quiet, and a bridge that dies.
      morvik::dds::RemoteSwarm watcher(0);
      watcher.addRobot(kProbe);
      watcher.waitFor(kProbe, Clock::now() + 20s, [](const morvik::dds::RemoteRobot &r) { return r.ready(); });
      const auto written = Clock::now(); // the bridge's library counts from its arrival, a little later
      const uint32_t sequence = watcher.update(kProbe, [](morvik_msgs_msg_dds__RobotCommand_ &k) {
        k.left_speed = 40;
        k.right_speed = 40;
      });
      if (sequence != 0 && watcher.waitDelivered(kProbe, sequence, Clock::now() + 10s)) {
        watcher.waitFor(kProbe, Clock::now() + 10s, [](const morvik::dds::RemoteRobot &r) { return r.state.timed_out; });
        std::printf("%-44s %10.0f ms  (its command timeout: 500 ms, the state at 10 Hz)\n",
                    "last command to its robot seen stopped",
                    std::chrono::duration<double, std::milli>(Clock::now() - written).count());
      }
      kill(bridgePid, SIGKILL);
      const auto killed = Clock::now();
      watcher.waitFor(kProbe, Clock::now() + 20s, [](const morvik::dds::RemoteRobot &r) { return !r.online; });
      std::printf("%-44s %10.0f ms  (liveliness lease 800 ms)\n", "a killed bridge noticed after",
                  std::chrono::duration<double, std::milli>(Clock::now() - killed).count());
    } else {
      std::printf("morvik-dds-bench: %s did not start\n", program.c_str());
    }
    kill(bridgePid, SIGKILL);
    waitpid(bridgePid, nullptr, 0);
    std::fclose(out);
  }
  std::fclose(toClient);
  waitpid(child, nullptr, 0);
  return 0;
}
