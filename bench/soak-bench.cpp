/*
 * Runs 100 robots against the simulated base station under reply loss, unplugs it halfway, and
 * judges whether pace, error counts, memory and stop time hold. One loop plays the application and
 * samples the figures, while both standard streams are captured so that the library's error lines
 * can be counted. Exchange periods come from the simulator's command log before the unplug and
 * from the spacing of the error lines after it. Counters are read at the start, the unplug and the
 * end, and their differences fill the two phases that are printed and checked.
 */
#include "soak-bench.h"

#include <morvik-link.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <morvik-sim/control.h>

#include "bench-stats.h"
#include "line-capture.h"
#include "period-histogram.h"

namespace morvik::bench {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int32_t kRobots = 100;
constexpr double kReplyLoss = 0.2;
constexpr std::uint32_t kLossSeed = 20240607;
// Link quality is taken over 5 s windows; a phase's figures start once a window lies inside it.
constexpr auto kSettle = 11s;

// Starts inverted, with min above max, so that empty() holds until the first add() and that value
// then sets both ends.
struct Range {
  double min = 1e9, max = -1e9;
  void add(double v) {
    min = std::min(min, v);
    max = std::max(max, v);
  }
  bool empty() const { return min > max; }
};

// Figures of one half of the run. The histogram is not owned: it belongs to runSoak() and must
// outlive the phase.
struct Phase {
  const char *name;
  std::uint64_t exchanges = 0;
  std::uint64_t sendErrors = 0, receiveErrors = 0;
  Range quality;
  PeriodHistogram *periods;
};

// What the application does every 20 ms: new wheel speeds for all, all proximity values read back,
// one robot's battery measured.
class Application {
public:
  // n is the pass number of the soak loop, about 50 a second. The left speed stays within -20 to
  // 19 and the right within 1 to 40, their sum always 20: n = 100 and i = 30 give 32 % 40 - 20 =
  // 12 and 8. The battery call moves on one robot per pass, so each has its turn about every 2 s.
  void step(int n) {
    for (int32_t i = 0; i < kRobots; ++i) {
      const int wave = (n / 50 + i) % 40 - 20; // changes once a second per robot
      left_[static_cast<size_t>(i)] = static_cast<int8_t>(wave);
      right_[static_cast<size_t>(i)] = static_cast<int8_t>(20 - wave);
    }
    setLeftSpeedForAll(left_.data());
    setRightSpeedForAll(right_.data());
    getAllProximityFromAll(prox_.data());
    getBatteryAdc(3000 + n % kRobots);
  }

private:
  std::array<int8_t, kRobots> left_{};
  std::array<int8_t, kRobots> right_{};
  std::array<int32_t, 8 * kRobots> prox_{};
};

// The rate divides by the planned length of the half, not a measured one.
void printPhase(std::FILE *out, const Phase &p, double seconds) {
  const auto f = p.periods->figures();
  std::fprintf(out, "%s half, %.0f s\n", p.name, seconds);
  std::fprintf(out, "  exchanges done                 %10llu  (%.1f per second)\n",
               static_cast<unsigned long long>(p.exchanges), static_cast<double>(p.exchanges) / seconds);
  std::fprintf(out, "  errors reported                %10llu send error!, %llu receive error!\n",
               static_cast<unsigned long long>(p.sendErrors),
               static_cast<unsigned long long>(p.receiveErrors));
  if (p.quality.empty()) {
    std::fprintf(out, "  link quality                   (phase too short for a window)\n");
  } else {
    std::fprintf(out, "  link quality, all robots       %10.2f .. %.2f %%\n", p.quality.min, p.quality.max);
  }
  std::fprintf(out,
               "  exchange period (us)           min %.0f  p50 %.0f  p90 %.0f  p99 %.0f  p99.9 %.0f  max "
               "%.0f  (n=%llu)\n",
               f.min, f.p50, f.p90, f.p99, f.p999, f.max, static_cast<unsigned long long>(f.count));
}

} // namespace

// Returns 0 when the checks at the end pass and 1 otherwise, for use as the exit status.
int runSoak(double minutes) {
  // Each diagnostic line of the library is one write, so that it can be timed as it arrives.
  setvbuf(stdout, nullptr, _IOLBF, 0);

  const auto total = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(minutes * 60));
  const auto half = total / 2;

  // Declared before the captures and so destroyed after them: the reader thread of the first
  // capture writes to the second histogram until its destructor has waited for it.
  PeriodHistogram plugged, unplugged;
  Phase phases[2] = {{"plugged-in", 0, 0, 0, {}, &plugged}, {"unplugged", 0, 0, 0, {}, &unplugged}};

  sim::reset();
  sim::setReplyLoss(kReplyLoss, kLossSeed);
  sim::setCommandLogCapacity(256); // read every 100 ms, about 25 packets apart

  // Each failed exchange prints "send error!"; after the unplug their spacing is the exchange period.
  LineCapture out(1, [&](std::string_view line, Clock::time_point when) {
    if (line == "send error!") {
      unplugged.event(when);
    }
  });
  LineCapture err(2);
  // Descriptor 1 now leads into the capture, so the report has to go to the saved stream or its
  // lines would be counted with the library's.
  std::FILE *report = out.original();
  std::fprintf(report, "soak: %d robots, %g min, %.0f %% reply loss, unplug after %g s\n", kRobots, minutes,
               kReplyLoss * 100, minutes * 30);

  std::array<int32_t, kRobots> addresses{};
  for (int32_t i = 0; i < kRobots; ++i) {
    addresses[static_cast<size_t>(i)] = 3000 + i;
  }
  const auto startBegin = Clock::now();
  startCommunication(addresses.data(), kRobots);
  const auto start = Clock::now();
  std::fprintf(report, "start and registration: %.0f ms\n",
               std::chrono::duration<double, std::milli>(start - startBegin).count());
  // Taken after registration, so the memory that starting needs does not count as growth.
  const long rssStart = residentKiB();
  const std::uint64_t exchangesAtStart = sim::callCounts().bulkOut;
  long rssHalf = 0;

  Application app;
  Clock::time_point lastRecord = start; // packets of the registration do not count
  std::uint64_t exchangesAtUnplug = 0, sendAtUnplug = 0, receiveAtUnplug = 0;
  int phase = 0;
  auto nextMinute = start + 60s;
  // The time is read once per pass, so all decisions of a pass agree on it. A late pass is not
  // caught up, since the next one is timed from its own start.
  for (int n = 0;; ++n) {
    const auto now = Clock::now();
    if (now - start >= total) {
      break;
    }
    // Happens once. The counters are read before the unplug, so the failures it causes fall to the
    // second half.
    if (phase == 0 && now - start >= half) {
      rssHalf = residentKiB();
      exchangesAtUnplug = sim::callCounts().bulkOut;
      sendAtUnplug = out.count("send error!");
      receiveAtUnplug = out.count("receive error!");
      sim::unplug();
      phase = 1;
      std::fprintf(report, "unplugged at %.0f s\n", std::chrono::duration<double>(now - start).count());
    }
    app.step(n);
    // Successive reads of the log overlap, so only packets later than the last one counted are
    // taken.
    if (n % 5 == 0 && phase == 0) {
      for (const auto &record : sim::commandLog()) {
        const auto arrived = sim::onSteadyClock(record.time); // simulated time is off here
        if (arrived > lastRecord) {
          plugged.event(arrived);
          lastRecord = arrived;
        }
      }
    }
    const auto sincePhase = now - (phase == 0 ? start : start + half);
    // About once a second. A half shorter than 11 s gets no quality figures: with 0.3 minutes each
    // half lasts 9 s and the range stays empty.
    if (n % 50 == 0 && sincePhase >= kSettle) {
      for (int32_t address : addresses) {
        phases[phase].quality.add(getRFQuality(address));
      }
    }
    if (now >= nextMinute) {
      std::fprintf(report, "  %3.0f min: %llu exchanges, resident %ld KiB\n",
                   std::chrono::duration<double>(now - start).count() / 60,
                   static_cast<unsigned long long>(sim::callCounts().bulkOut), residentKiB());
      // Steps from the previous mark rather than from now, so the minute lines do not drift.
      nextMinute += 60s;
    }
    std::this_thread::sleep_until(now + 20ms);
  }
  // Memory and exchanges are read while communication still runs, the same state as at the start.
  const long rssEnd = residentKiB();
  const std::uint64_t exchangesEnd = sim::callCounts().bulkOut;
  const auto stopBegin = Clock::now();
  stopCommunication();
  const double stopMs = std::chrono::duration<double, std::milli>(Clock::now() - stopBegin).count();
  // Pushes lines still buffered into the capture before they are counted below.
  std::fflush(stdout);
  std::fflush(stderr);

  phases[0].exchanges = exchangesAtUnplug - exchangesAtStart;
  // Counted from the start of the capture, so an error printed during registration also lands
  // here.
  phases[0].sendErrors = sendAtUnplug;
  phases[0].receiveErrors = receiveAtUnplug;
  phases[1].exchanges = exchangesEnd - exchangesAtUnplug;
  phases[1].sendErrors = out.count("send error!") - sendAtUnplug;
  phases[1].receiveErrors = out.count("receive error!") - receiveAtUnplug;
  const double halfSeconds = std::chrono::duration<double>(half).count();
  for (const Phase &p : phases) {
    printPhase(report, p, halfSeconds);
  }
  std::fprintf(report, "transport lines on standard error:\n");
  for (const auto &[line, count] : err.counts()) {
    std::fprintf(report, "  %10llu  %s\n", static_cast<unsigned long long>(count), line.c_str());
  }
  std::fprintf(report, "resident memory (KiB): start %ld, at the unplug %ld, end %ld (growth %+ld)\n",
               rssStart, rssHalf, rssEnd, rssEnd - rssStart);
  std::fprintf(report, "stopCommunication: %.1f ms\n", stopMs);

  // What a healthy run looks like: no transfer fails while plugged in; afterwards every exchange
  // reports both halves failing; the pace and the memory hold; the thread stops promptly.
  const auto &on = phases[0];
  const auto &off = phases[1];
  // Subtracts the smaller from the larger because unsigned values would wrap below zero. The slack
  // of 2 is needed as the exchanges are read before the stop and the error lines after it.
  const auto within = [](std::uint64_t a, std::uint64_t b) { return (a > b ? a - b : b - a) <= 2; };
  // Lost replies must not show up as receive errors, or the first half fails despite its 20 %
  // loss. Growth has to stay under 1024 KiB. An empty quality range passes, and the periods after
  // the unplug are printed but not judged.
  const bool ok = on.sendErrors == 0 && on.receiveErrors == 0 && within(off.sendErrors, off.exchanges) &&
                  within(off.receiveErrors, off.exchanges) && plugged.figures().p50 > 4000 &&
                  rssEnd - rssStart < 1024 && stopMs < 1000 &&
                  (on.quality.empty() || (on.quality.min >= 0 && on.quality.max <= 100));
  std::fprintf(report, "soak: %s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}

} // namespace morvik::bench
