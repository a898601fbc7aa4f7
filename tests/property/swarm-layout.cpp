/*
 * Builds the starting address table from four index ranges that together cover all 24 entries, so
 * none keeps the 0 of `Layout{}`.
 */
#include "swarm-layout.h"

namespace morvik::property {

Layout initialLayout() {
  Layout layout{};
  for (int k = 0; k < kSilentCount; ++k) {
    layout[kSilentIndex + k] = kSilentAddress + k;
  }
  for (int k = 0; k < kSentinelCount; ++k) {
    layout[kSentinelIndex + k] = kSentinelAddress + k;
  }
  for (int w = 0; w < kWorkers; ++w) {
    for (int j = 0; j < kRobotsPerWorker; ++j) {
      // Worker 1, robot 2 gets index 4 + 4 + 2 = 10 and address 7012.
      layout[workerRobotIndex(w, j)] = workerRobot(w, j);
    }
  }
  for (int k = 0; k < kStrangerCount; ++k) {
    layout[kStrangerIndex + k] = kStrangerAddress + k;
  }
  return layout;
}

} // namespace morvik::property
