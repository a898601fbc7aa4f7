// The checks after one exchange of the fuzz target; each failure names what broke and aborts.
// Built without fuzzing coverage: their loops over the whole table would only slow the fuzzer
// down and give it nothing to learn from.
#pragma once

#include <cstdint>

#include "table-snapshot.h"

namespace morvik::fuzz {

// The table before and after an exchange of `group` with `registered` robots.
void checkExchange(const Snapshot &before, const Snapshot &after, int group, uint32_t registered);
// The transfers the exchange made, the command packet sent and the reply kinds left in RX_buffer.
void checkTransfers(int group);
[[noreturn]] void failExchange(const char *what);
// Keeps the standard error of start-up for failure reports, before the fuzzer silences it.
void keepReportChannel();

} // namespace morvik::fuzz
