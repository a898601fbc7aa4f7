/*
 * Measures what recording costs and checks that it loses nothing. One benchmark alternates phases
 * with recording off and on and compares the exchange periods. The soak records under reply loss
 * while an application loop writes speeds and reads sensors, then reads the file back and compares
 * its exchanges with the base station's own count. For that comparison the exchanges are held
 * whenever the count is taken.
 */
#include "recording-bench.h"

#include <morvik-link.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <morvik-sim/control.h>

#include "bench-stats.h"
#include "command-log-periods.h"
#include "recording-reader.h"

namespace morvik::bench {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int32_t kRobots = 100;

std::string benchFile(const char *name) {
  const char *dir = std::getenv("TMPDIR");
  // The process id keeps the files of two runs at the same time apart.
  return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/morvik-bench-" +
         std::to_string(::getpid()) + "-" + name;
}

long fileSize(const std::string &path) {
  struct stat st {};
  // A file that cannot be examined gives -1, not an error.
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

std::array<int32_t, kRobots> addressList() {
  std::array<int32_t, kRobots> list{};
  for (int32_t i = 0; i < kRobots; ++i) {
    list[static_cast<size_t>(i)] = 3000 + i;
  }
  return list;
}

struct Contents {
  bool opened = false;
  std::string error;
  uint64_t exchanges = 0, gaps = 0, dropped = 0;
  bool closed = false;
};

// Holds the exchanges and waits until none is under way (bounded), so that the base station's count
// and the file can be compared exactly.
void holdExchanges() {
  stopTransferData();
  const auto limit = Clock::now() + 5s;
  while (Clock::now() < limit) {
    const auto a = sim::callCounts();
    std::this_thread::sleep_for(20ms);
    const auto b = sim::callCounts();
    // Idle means that nothing moved for 20 ms and as many reads as writes were counted; equal
    // totals alone could be a moment between two exchanges. After 5 s the function returns without
    // that state.
    if (a.bulkOut == b.bulkOut && a.bulkIn == b.bulkIn && b.bulkOut == b.bulkIn) {
      return;
    }
  }
}

Contents readBack(const std::string &path) {
  Contents c;
  recording::Reader reader;
  // If opening fails, the loop is skipped and the counts stay zero, with the reason in error.
  c.opened = reader.open(path, c.error);
  recording::Event e;
  while (c.opened && reader.next(e)) {
    if (e.type == recording::RecordType::Exchange) {
      ++c.exchanges;
    } else if (e.type == recording::RecordType::Gap) {
      ++c.gaps;
      // A gap record stands for several lost records, so the gaps and what they lost are counted
      // separately.
      c.dropped += e.dropped;
    }
  }
  c.closed = reader.sawEnd();
  return c;
}

} // namespace

void runRecordingPeriods(double seconds) {
  sim::reset();
  sim::setCommandLogCapacity(static_cast<size_t>(seconds * 300) + 100);
  const auto list = addressList();
  startCommunication(list.data(), kRobots);
  const std::string file = benchFile("periods.rec");

  // Alternating quarters, so that a drift of the machine's load falls on both conditions alike.
  constexpr int kPhases = 4;
  const auto phase =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds / kPhases));
  std::vector<double> off, on;
  double recordedSeconds = 0;
  long recordedBytes = 0;
  int stopResult = 0;
  for (int n = 0; n < kPhases; ++n) {
    sampleCommandPeriods(phase, off);
    startRecording(file.c_str());
    const auto start = Clock::now();
    sampleCommandPeriods(phase, on);
    const int result = stopRecording();
    // Keeps a failure from an earlier phase, which a later successful phase would otherwise hide.
    stopResult = result != 0 ? result : stopResult;
    // Taken after stopRecording(), so the time it needs is part of the growth rate's denominator.
    recordedSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    // The phases share one path, so the size is added up before the next phase records to it
    // again.
    recordedBytes += fileSize(file);
  }
  stopCommunication();
  std::remove(file.c_str());

  printPeriodsSideBySide("exchange period, 100 robots, recording off", off,
                         "exchange period, 100 robots, recording on", on, "recording on", kPhases);
  // Bytes per measured second scaled to a minute: 3 MiB in 30 s are 6144 KiB per minute.
  std::printf("%-46s %10.0f KiB per minute (%s)\n", "  recording file growth",
              static_cast<double>(recordedBytes) / 1024.0 / recordedSeconds * 60.0,
              stopResult == 0 ? "nothing dropped" : "RECORDS DROPPED");
}

int runRecordingSoak(double minutes) {
  const auto total = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(minutes * 60));
  sim::reset();
  sim::setReplyLoss(0.2, 20240607);
  const auto list = addressList();
  startCommunication(list.data(), kRobots);
  const std::string file = benchFile("soak.rec");
  std::printf("recording soak: %d robots, %g min, 20 %% reply loss, file %s\n", kRobots, minutes,
              file.c_str());
  std::fflush(stdout);

  // Held before the count is read, so that no exchange slips in between the count and the start of
  // the recording.
  holdExchanges();
  const uint64_t countBefore = sim::commandCount();
  if (startRecording(file.c_str()) != 0) {
    stopCommunication();
    return 1;
  }
  resumeTransferData();
  const auto start = Clock::now();
  // Report every minute, or ten times in a shorter run.
  const auto every = std::min<Clock::duration>(60s, total / 10);
  auto nextReport = start + every;
  std::array<int8_t, kRobots> left{}, right{};
  std::array<int32_t, 8 * kRobots> prox{};
  for (int n = 0;; ++n) {
    const auto now = Clock::now();
    if (now - start >= total) {
      break;
    }
    for (int32_t i = 0; i < kRobots; ++i) {
      // A pattern that differs from robot to robot and moves on every 50 rounds, about once a
      // second. wave runs from -20 to 19 and the right speed from 1 to 40: n = 100 and i = 5 give
      // -13 and 33.
      const int wave = (n / 50 + i) % 40 - 20;
      left[static_cast<size_t>(i)] = static_cast<int8_t>(wave);
      right[static_cast<size_t>(i)] = static_cast<int8_t>(20 - wave);
    }
    setLeftSpeedForAll(left.data());
    setRightSpeedForAll(right.data());
    // The values are not examined; the call adds the reading side of an application's load.
    getAllProximityFromAll(prox.data());
    if (now >= nextReport) {
      const double elapsed = std::chrono::duration<double>(now - start).count();
      const long size = fileSize(file);
      // The growth is the average since the start, not since the previous report.
      std::printf("  %6.0f s: %llu exchanges, file %.1f MiB, growth %.0f KiB per minute\n", elapsed,
                  static_cast<unsigned long long>(sim::commandCount() - countBefore),
                  static_cast<double>(size) / (1024.0 * 1024.0),
                  static_cast<double>(size) / 1024.0 / elapsed * 60);
      std::fflush(stdout);
      nextReport += every;
    }
    // Counted from the start of the round, so the work above does not lengthen the 20 ms.
    std::this_thread::sleep_until(now + 20ms);
  }
  // Held again before the final count and before the recording stops, so that both cover the same
  // exchanges.
  holdExchanges();
  const uint64_t seen = sim::commandCount() - countBefore;
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  const int stopResult = stopRecording();
  stopCommunication();
  // Lifts the hold, so that transfers do not stay stopped for what runs later in the process.
  resumeTransferData();

  const Contents c = readBack(file);
  // Read before the file is removed, as the figures printed below need it.
  const long size = fileSize(file);
  std::remove(file.c_str());
  if (!c.opened) {
    std::printf("recording soak: cannot read the file back: %s\nrecording soak: FAIL\n", c.error.c_str());
    return 1;
  }
  std::printf("  exchanges seen by the base station %llu, in the file %llu\n",
              static_cast<unsigned long long>(seen), static_cast<unsigned long long>(c.exchanges));
  std::printf("  dropped records %llu in %llu gaps; stopRecording returned %d; end mark %s\n",
              static_cast<unsigned long long>(c.dropped), static_cast<unsigned long long>(c.gaps), stopResult,
              c.closed ? "present" : "MISSING");
  std::printf("  file %.1f MiB, growth %.0f KiB per minute\n", static_cast<double>(size) / (1024.0 * 1024.0),
              static_cast<double>(size) / 1024.0 / elapsed * 60);
  // The first exchange may have been under way when recording started.
  const bool ok =
      stopResult == 0 && c.dropped == 0 && c.closed && c.exchanges <= seen && c.exchanges + 1 >= seen;
  // With 1000 exchanges seen, 999 or 1000 in the file pass; 998 or 1001 fail, as does a dropped
  // record or a missing end mark.
  std::printf("recording soak: %s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}

} // namespace morvik::bench
