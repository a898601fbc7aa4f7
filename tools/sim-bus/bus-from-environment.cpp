// Linked into the -sim builds of tools and examples: before main() runs, plugs further simulated
// base stations into the bus at the port paths MORVIK_SIM_BASE_STATIONS lists, separated by commas
// ("1-4,3-1.2"), beside base station 0 at "1-1". So one program, unchanged, meets several base
// stations on the simulator, and each process a parent starts sees the same bus.
#include <morvik-sim.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char *kVariable = "MORVIK_SIM_BASE_STATIONS";

void plugInFromEnvironment() {
  const char *list = std::getenv(kVariable);
  if (list == nullptr) {
    return;
  }
  while (*list != '\0') {
    const char *end = std::strchr(list, ',');
    const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - list) : std::strlen(list);
    char path[64];
    if (length >= sizeof path) {
      std::fprintf(stderr, "%s: not a port path: \"%.*s...\"\n", kVariable, 20, list);
    } else if (length > 0) {
      std::memcpy(path, list, length);
      path[length] = '\0';
      if (morvikSimAddBaseStation(path) < 0) {
        std::fprintf(stderr, "%s: cannot add a base station at \"%s\"\n", kVariable, path);
      }
    }
    list += length;
    if (*list == ',') {
      ++list;
    }
  }
}

// Runs at load; the simulator's state is created on first use, so the order of start-up is safe.
const bool plugged = (plugInFromEnvironment(), true);

} // namespace
