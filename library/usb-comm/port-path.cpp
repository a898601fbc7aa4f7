/*
 * Builds the path piece by piece in the caller's buffer and empties it when a piece does not fit.
 */
#include "port-path.h"

#include <cstdio>

namespace morvik {

bool formatPortPath(uint8_t bus, const uint8_t *ports, int depth, char *out, std::size_t size) {
  if (size > 0) {
    out[0] = '\0';
  }
  if (ports == nullptr || depth < 1 || depth > kMaxPortDepth || size == 0) {
    return false;
  }
  std::size_t used = 0;
  for (int n = -1; n < depth; ++n) {
    // The bus first, then each port with the separator in front of it.
    const int written = n < 0 ? std::snprintf(out, size, "%u", static_cast<unsigned>(bus))
                              : std::snprintf(out + used, size - used, "%c%u", n == 0 ? '-' : '.',
                                              static_cast<unsigned>(ports[n]));
    // snprintf returns the untruncated length without the terminator, so equality already means
    // cut short: "1-4" in 3 bytes fails at "-4", 2 against 2 left.
    if (written < 0 || static_cast<std::size_t>(written) >= size - used) {
      out[0] = '\0';
      return false;
    }
    used += static_cast<std::size_t>(written);
  }
  return true;
}

} // namespace morvik
