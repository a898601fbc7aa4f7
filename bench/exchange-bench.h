#pragma once

namespace morvik::bench {

// Prints the exchange figures: period, rate, CPU, delivery and wait latency, registration time and
// the cost of API calls, each measured over `periodSeconds` where a duration applies.
void runExchangeBench(double periodSeconds);

} // namespace morvik::bench
