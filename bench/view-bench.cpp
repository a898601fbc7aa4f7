#include "view-bench.h"

#include <morvik-link.h>
#include <morvik-view.h>

#include <httplib.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <fstream>
#include <thread>
#include <vector>

#include <morvik-sim/control.h>

#include "bench-stats.h"
#include "view-attackers.h"

namespace morvik::bench {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRobots = 100;
constexpr int kPages = 5;
constexpr int kRounds = 2; // view off, on, off, on: drift of the machine falls on both sides

// The periods between the OUT transfers the simulated base station saw while `phase` ran.
template <class Phase>
void collectPeriods(double seconds, std::vector<double> &periods, double &cpuSeconds, Phase &&phase) {
  sim::clearCommandLog();
  const double cpuStart = processCpuSeconds();
  phase(seconds);
  cpuSeconds += processCpuSeconds() - cpuStart;
  const auto log = sim::commandLog();
  for (size_t n = 1; n < log.size(); ++n) {
    periods.push_back(std::chrono::duration<double, std::micro>(log[n].time - log[n - 1].time).count());
  }
}

void sleepFor(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Five pages reading /events as a browser's EventSource does, for `seconds`.
void servePages(double seconds, uint64_t &bytesRead) {
  std::atomic<bool> done{false};
  std::atomic<uint64_t> bytes{0};
  std::vector<std::thread> pages;
  for (int p = 0; p < kPages; ++p) {
    pages.emplace_back([&] {
      httplib::Client c("127.0.0.1", morvikViewPort());
      c.Get("/events", [&](const char *, size_t length) {
        bytes += length;
        return !done.load();
      });
    });
  }
  sleepFor(seconds);
  done = true;
  for (auto &page : pages) {
    page.join();
  }
  bytesRead += bytes;
}

// The attackers in a process of their own (this program, run with --view-attackers), as outside
// clients would be: their CPU and memory are not the view's.
class AttackerProcess {
public:
  explicit AttackerProcess(uint16_t port) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) {
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string portText = std::to_string(port);
    char self[] = "/proc/self/exe";
    char option[] = "--view-attackers";
    char *argv[] = {self, option, const_cast<char *>(portText.c_str()), nullptr};
    if (posix_spawn(&pid_, self, &actions, nullptr, argv, environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    control_ = in[1];
    report_ = out[0];
  }

  // Ends the attack; how many of the attackers' requests were answered or cut off.
  uint64_t stop() {
    close(control_);
    std::string text;
    char buffer[64];
    for (ssize_t n; (n = read(report_, buffer, sizeof buffer)) > 0;) {
      text.append(buffer, static_cast<size_t>(n));
    }
    close(report_);
    if (pid_ > 0) {
      waitpid(pid_, nullptr, 0);
    }
    return std::strtoull(text.c_str(), nullptr, 10);
  }

private:
  pid_t pid_ = -1;
  int control_ = -1, report_ = -1;
};

double residentMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The pages, while the attackers do their worst; a page asking for one snapshot after another
// measures how long each answer takes.
void servePagesUnderAttack(double seconds, uint64_t &bytesRead, std::vector<double> &answerMs, uint64_t &attackAnswers) {
  AttackerProcess attackers(morvikViewPort());
  std::atomic<bool> done{false};
  std::thread asker([&] {
    while (!done) {
      httplib::Client c("127.0.0.1", morvikViewPort());
      c.set_connection_timeout(10, 0);
      const auto start = Clock::now();
      auto res = c.Get("/api/robots");
      answerMs.push_back(res && res->status == 200
                             ? std::chrono::duration<double, std::milli>(Clock::now() - start).count()
                             : 1e9); // a refused page counts as never answered
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  servePages(seconds, bytesRead);
  done = true;
  asker.join();
  attackAnswers += attackers.stop();
}

} // namespace

int runViewAttackers(uint16_t port) {
  // Clients from elsewhere cost this machine only what the view spends on them: the attackers' own
  // work runs at the lowest priority, so that it does not take the exchange thread's core itself.
  setpriority(PRIO_PROCESS, 0, 19);
  uint64_t answered = 0;
  {
    ViewAttackers attackers(port);
    char byte;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
    answered = attackers.answered();
  }
  std::printf("%llu\n", static_cast<unsigned long long>(answered));
  return 0;
}

void runViewBench(double seconds) {
  sim::reset();
  const double phase = seconds / kRounds;
  sim::setCommandLogCapacity(static_cast<size_t>(phase * 300) + 100);
  std::vector<int32_t> list;
  for (int n = 0; n < kRobots; ++n) {
    list.push_back(3000 + n);
  }
  startCommunication(list.data(), kRobots);
  BusyCore busy;
  std::vector<double> without, with, attacked, answerMs;
  uint64_t bytes = 0, attackedBytes = 0, attackAnswers = 0;
  double cpuWithout = 0, cpuWith = 0, cpuAttacked = 0;
  double residentBefore = 0, residentAttacked = 0;
  for (int round = 0; round < kRounds; ++round) {
    collectPeriods(phase, without, cpuWithout, sleepFor);
    if (morvikViewStart(nullptr, 0) != 0) {
      stopCommunication();
      return;
    }
    collectPeriods(phase, with, cpuWith, [&](double s) { servePages(s, bytes); });
    residentBefore = std::max(residentBefore, residentMiB());
    collectPeriods(phase, attacked, cpuAttacked,
                   [&](double s) { servePagesUnderAttack(s, attackedBytes, answerMs, attackAnswers); });
    residentAttacked = std::max(residentAttacked, residentMiB());
    morvikViewStop();
  }
  stopCommunication();

  const Summary off = summarize(without), on = summarize(with);
  printRow("exchange period, 100 robots, no view", off, "us");
  printRow("exchange period, 100 robots, view to 5 pages", on, "us");
  std::printf("%-46s %10.1f us\n", "  p99 with the view minus without", on.p99 - off.p99);
  // The pages here are threads of this process: their reading is in the figure too.
  std::printf("%-46s %10.3f\n", "  CPU seconds per second, view and its pages",
              (cpuWith - cpuWithout) / seconds);
  std::printf("%-46s %10.1f KiB/s\n", "  event stream read by each page",
              static_cast<double>(bytes) / seconds / kPages / 1024.0);

  // The same pages while hostile clients push 100 MiB bodies, trickle 70 heads, hold 200 idle
  // connections and send requests back to back for foreign hosts (from a process of their own at
  // the lowest priority).
  const Summary hit = summarize(attacked);
  printRow("exchange period, view to 5 pages under attack", hit, "us");
  std::printf("%-46s %10.1f us\n", "  p99 under attack minus no view", hit.p99 - off.p99);
  std::printf("%-46s %10.1f us\n", "  p99 under attack minus view to 5 pages", hit.p99 - on.p99);
  std::printf("%-46s %10.3f\n", "  CPU seconds per second, view and its pages",
              (cpuAttacked - cpuWithout) / seconds);
  std::printf("%-46s %10.1f KiB/s\n", "  event stream read by each page",
              static_cast<double>(attackedBytes) / seconds / kPages / 1024.0);
  std::sort(answerMs.begin(), answerMs.end());
  const double worst = answerMs.empty() ? 0 : answerMs.back();
  const double median = answerMs.empty() ? 0 : answerMs[answerMs.size() / 2];
  std::printf("%-46s %10zu (median %.1f ms, slowest %.1f ms)\n", "  snapshots a new page asked for", answerMs.size(),
              median, worst);
  std::printf("%-46s %10llu\n", "  attackers' requests answered or cut off",
              static_cast<unsigned long long>(attackAnswers));
  std::printf("%-46s %10.1f MiB\n", "  resident memory growth under attack", residentAttacked - residentBefore);
}

} // namespace morvik::bench
