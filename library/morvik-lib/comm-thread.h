// The communication thread: one exchange per turn, the step to the next packet group, pacing of
// more than 4 ms between exchanges, and a link-quality window every 5 s.
#pragma once

#include <morvik-link.h>

#include <atomic>
#include <cstdint>

#include "recording/link-window.h"

namespace morvik {

inline constexpr int64_t kExchangeSpacingMicros = MORVIK_EXCHANGE_PERIOD_US;
inline constexpr int64_t kStatisticsWindowMicros = recording::kLinkWindowMicros;

// Asks the thread to end at the top of its loop (between exchanges, also while paused).
extern std::atomic<bool> commThreadEndRequested;

// Turns of the pause loop since load: once it moves after stopTransferData, no exchange is under way.
extern std::atomic<uint64_t> commThreadPauseTurns;

// The thread's entry; the argument is ignored. Returns only after an end request.
void *CommThread(void *unused);

// Window end: turns the failed replies of the registered robots into percentages, clears every
// index's count and starts a new window. Communication thread only.
void closeStatisticsWindow();

// The packet group after `group` for `numRobots` registered robots: 0 after the last group.
int32_t nextPacketGroup(int32_t group, uint32_t numRobots);

} // namespace morvik
