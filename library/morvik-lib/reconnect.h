// Coming back after the base station was unplugged, or waiting for one that was missing at start,
// when the application asked for it with setAutoReconnect(). Without it nothing here runs.
#pragma once

#include <cstdint>

namespace morvik {

inline constexpr int64_t kReopenIntervalMicros = 500'000;

// True when auto reconnect is on and no base station is open: the thread must not exchange.
bool mustWaitForBaseStation();

// Communication thread only. Says once that the base station was lost (if it was, rather than
// missing from the start), then tries to reopen it every 500 ms without a word until it is back
// ("base station back") or the thread is asked to end. The robot table is left alone.
void waitForBaseStation();

} // namespace morvik
