#pragma once

namespace morvik::bench {

// Prints the exchange figures: period, rate, CPU, delivery and wait latency, registration time and
// the cost of API calls, each measured over `periodSeconds` where a duration applies. The period,
// rate and CPU figures come in both pacing modes, side by side; `pacingOnly` prints only those.
void runExchangeBench(double periodSeconds, bool pacingOnly = false);

} // namespace morvik::bench
