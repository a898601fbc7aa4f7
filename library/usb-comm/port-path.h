// Port paths: where a USB device sits, written as the kernel does in sysfs, the bus number, "-", then
// the port numbers from the root hub down separated by "." ("1-4", "3-1.2").
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvik {

// USB allows seven tiers of hubs below the root.
inline constexpr int kMaxPortDepth = 7;
// The longest port path, "255-255.255.255.255.255.255.255", and its terminator.
inline constexpr std::size_t kPortPathSize = 32;

// Writes the port path of bus `bus` and the `depth` port numbers `ports` into `out` (room for
// `size` bytes, terminated). False, with `out` empty if it has room, when `depth` is not 1 to 7
// (a root hub has no port path) or `out` is too small.
bool formatPortPath(uint8_t bus, const uint8_t *ports, int depth, char *out, std::size_t size);

} // namespace morvik
