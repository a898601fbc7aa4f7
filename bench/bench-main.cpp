// morvik-bench: figures of the library against the simulated base station.
//   morvik-bench                 exchange figures, 10 s per period measurement
//   morvik-bench --seconds N     the same with N seconds per period measurement
//   morvik-bench --pacing        only the two pacing modes side by side (with --seconds N too)
//   morvik-bench --soak [M]      the soak: 100 robots for M minutes (default 10), unplugged at M/2
//   morvik-bench --calls         only the per-robot call costs by the robot's place in the table
//   morvik-bench --record-soak [M]  100 robots recorded for M minutes (default 10): drops, growth
//   morvik-bench --recording     only the exchange period with recording off and on (--seconds N)
//   morvik-bench --timeout       only the exchange period with the command timeout off and on
//   morvik-bench --view          only the exchange period with and without the live view serving
//   morvik-bench --simulated-time  only simulated time against real time (--seconds N of real time)
//   morvik-bench --track         only the camera tracker: ms per 1080p frame, capture-to-pose latency
//   morvik-bench --under-load    beside stress-ng on every core: normal against real-time priority,
//                                both pacing modes, 1 and 100 robots (--seconds N in each)
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "call-cost-bench.h"
#include "command-timeout-bench.h"
#include "exchange-bench.h"
#include "recording-bench.h"
#include "simulated-time-bench.h"
#include "soak-bench.h"
#ifdef MORVIK_BENCH_TRACK
#include "track-bench.h"
#endif
#include "under-load-bench.h"
#ifdef MORVIK_BENCH_VIEW
#include "view-bench.h"
#endif

int main(int argc, char **argv) {
  double seconds = 10.0;
  bool pacingOnly = false;
  bool recordingOnly = false;
  bool timeoutOnly = false;
  bool simulatedTimeOnly = false;
  bool underLoad = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--pacing") == 0) {
      pacingOnly = true;
    } else if (std::strcmp(argv[i], "--soak") == 0) {
      const double minutes = i + 1 < argc ? std::atof(argv[i + 1]) : 0.0;
      return morvik::bench::runSoak(minutes > 0 ? minutes : 10.0);
#ifdef MORVIK_BENCH_VIEW
    } else if (std::strcmp(argv[i], "--view") == 0) {
      morvik::bench::runViewBench(seconds);
      return 0;
    } else if (std::strcmp(argv[i], "--view-attackers") == 0 && i + 1 < argc) {
      return morvik::bench::runViewAttackers(static_cast<uint16_t>(std::atoi(argv[i + 1])));
#endif
#ifdef MORVIK_BENCH_TRACK
    } else if (std::strcmp(argv[i], "--track") == 0) {
      morvik::bench::runTrackBench(seconds);
      return 0;
#endif
    } else if (std::strcmp(argv[i], "--calls") == 0) {
      morvik::bench::runCallCostBench();
      return 0;
    } else if (std::strcmp(argv[i], "--recording") == 0) {
      recordingOnly = true;
    } else if (std::strcmp(argv[i], "--timeout") == 0) {
      timeoutOnly = true;
    } else if (std::strcmp(argv[i], "--simulated-time") == 0) {
      simulatedTimeOnly = true;
    } else if (std::strcmp(argv[i], "--under-load") == 0) {
      underLoad = true;
    } else if (std::strcmp(argv[i], "--record-soak") == 0) {
      const double minutes = i + 1 < argc ? std::atof(argv[i + 1]) : 0.0;
      return morvik::bench::runRecordingSoak(minutes > 0 ? minutes : 10.0);
    } else {
      std::fprintf(stderr,
                   "usage: %s [--seconds N] [--pacing | --recording | --timeout | --simulated-time | --under-load] | "
                   "--soak [minutes] | "
                   "--calls | "
                   "--record-soak [minutes] | --view | --track\n",
                   argv[0]);
      return 2;
    }
  }
  if (underLoad) {
    return morvik::bench::runUnderLoadBench(seconds);
  }
  if (recordingOnly) {
    morvik::bench::runRecordingPeriods(seconds);
    return 0;
  }
  if (timeoutOnly) {
    morvik::bench::runCommandTimeoutPeriods(seconds);
    return 0;
  }
  if (simulatedTimeOnly) {
    morvik::bench::runSimulatedTimeBench(seconds);
    return 0;
  }
  morvik::bench::runExchangeBench(seconds, pacingOnly);
  if (pacingOnly) {
    return 0;
  }
  morvik::bench::runCallCostBench();
#ifdef MORVIK_BENCH_VIEW
  morvik::bench::runViewBench(seconds);
#endif
  morvik::bench::runRecordingPeriods(seconds);
  morvik::bench::runCommandTimeoutPeriods(seconds);
  morvik::bench::runSimulatedTimeBench(seconds);
#ifdef MORVIK_BENCH_TRACK
  morvik::bench::runTrackBench(seconds);
#endif
  return 0;
}
