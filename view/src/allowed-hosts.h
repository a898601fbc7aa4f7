// The names the view answers for besides its address and "localhost" (morvikViewAllowHost(),
// morvik-view --allow-host), and the origins whose pages may open its WebSocket. They hold for the
// rest of the process, also across restarts of the view.
#pragma once

#include <string>
#include <vector>

namespace morvik::view {

constexpr std::size_t kMaxAllowedHosts = 32;

// False when the name is no host name or the list is full. Thread-safe.
bool allowHostName(const std::string &name);

// The names allowed so far. Thread-safe.
std::vector<std::string> allowedHostNames();

// The web origins whose pages may open the view's WebSocket besides the view's own page
// (morvikViewAllowOrigin(), morvik-view --allow-origin), held like the names. False when `origin`
// is no "scheme://host[:port]" or the list is full. Thread-safe.
bool allowOrigin(const std::string &origin);

// Whether Foxglove clients may drive robots (morvikViewFoxgloveTeleop(), --foxglove-teleop), for
// the views started from now on. Thread-safe.
void setFoxgloveTeleop(bool enabled);
bool foxgloveTeleop();

// Whether a page of `origin` may open the WebSocket of a view it reached by `host` (the request's
// Host field): its own page's origin, or one allowed. Thread-safe.
bool originAllowed(const std::string &origin, const std::string &host);

} // namespace morvik::view
