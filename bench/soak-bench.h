#pragma once

namespace morvik::bench {

// The soak: 100 robots for `minutes` with 20 % reply loss and the base station unplugged at half
// time, while an application thread keeps setting and reading. Prints exchanges done, errors
// reported, link quality range, resident memory at start, at the unplug and at the end, and the
// exchange period percentiles of both halves. Returns 0 when every figure is as expected.
int runSoak(double minutes);

} // namespace morvik::bench
