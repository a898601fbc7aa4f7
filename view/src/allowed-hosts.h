// The names the view answers for besides its address and "localhost" (morvikViewAllowHost(),
// morvik-view --allow-host). They hold for the rest of the process, also across restarts of the view.
#pragma once

#include <string>
#include <vector>

namespace morvik::view {

constexpr std::size_t kMaxAllowedHosts = 32;

// False when the name is no host name or the list is full. Thread-safe.
bool allowHostName(const std::string &name);

// The names allowed so far. Thread-safe.
std::vector<std::string> allowedHostNames();

} // namespace morvik::view
