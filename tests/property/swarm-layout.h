// Who sits where in the robot table during the property test. Every registration uses one fixed
// layout and only varies how many of its entries count, so that each table row belongs to one
// party for the whole test:
//   index 0, 1   two robots that never answer (absent in the simulator): their sensor rows stay 0
//   index 2, 3   two sentinels: only the controller sets their command rows
//   index 4..15  four robots per worker, each driven by its worker only
//   index 16..23 strangers: registered, never commanded, so their command rows stay clear; the
//                controller gives these indexes new addresses from time to time
#pragma once

#include <array>
#include <cstdint>

namespace morvik::property {

inline constexpr int kWorkers = 3;
inline constexpr int kRobotsPerWorker = 4;
inline constexpr int kSilentIndex = 0, kSilentCount = 2;
inline constexpr int kSentinelIndex = 2, kSentinelCount = 2;
inline constexpr int kWorkerIndex = 4;
inline constexpr int kStrangerIndex = kWorkerIndex + kWorkers * kRobotsPerWorker;
inline constexpr int kStrangerCount = 8;
inline constexpr int kLayoutSize = kStrangerIndex + kStrangerCount;

inline constexpr int32_t kSilentAddress = 6000;
inline constexpr int32_t kSentinelAddress = 5000;
inline constexpr int32_t kWorkerAddress = 7000;   // worker w, robot j: 7000 + 10 w + j
inline constexpr int32_t kStrangerAddress = 8000; // and up; each new stranger gets the next one
inline constexpr int32_t kUnknownAddress = 9000;  // 9000..9009 are never registered

inline int32_t workerRobot(int worker, int j) {
  return kWorkerAddress + 10 * worker + j;
}
inline int workerRobotIndex(int worker, int j) {
  return kWorkerIndex + kRobotsPerWorker * worker + j;
}

// The addresses by index; only stranger entries change.
using Layout = std::array<int32_t, kLayoutSize>;
Layout initialLayout();

} // namespace morvik::property
