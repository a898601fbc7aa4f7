// The communication thread: one exchange per turn, the step to the next packet group, pacing of
// more than 4 ms between exchanges, and a link-quality window every 5 s.
#pragma once

#include <atomic>
#include <cstdint>

namespace morvik {

inline constexpr int64_t kExchangeSpacingMicros = 4000;
inline constexpr int64_t kStatisticsWindowMicros = 5'000'000;

// Asks the thread to end at the top of its loop (between exchanges, also while paused).
extern std::atomic<bool> commThreadEndRequested;

// The thread's entry; the argument is ignored. Returns only after an end request.
void *CommThread(void *unused);

// The packet group after `group` for `numRobots` registered robots: 0 after the last group.
int32_t nextPacketGroup(int32_t group, uint32_t numRobots);

} // namespace morvik
