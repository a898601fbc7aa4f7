/*
 * Keeps two process-wide lists, host names and web origins, and one flag, which several threads
 * may change and read. Additions are checked before the lock is taken, then compared with the list
 * and appended under one mutex. Nothing here removes an entry, and origins are lower-cased both
 * when stored and when looked up.
 */
#include "allowed-hosts.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>

#include "http/host-check.h"

namespace morvik::view {

namespace {
std::mutex namesMutex;
std::vector<std::string> names;   // guarded by namesMutex
std::vector<std::string> origins; // guarded by namesMutex, lower-case

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}
} // namespace

bool allowHostName(const std::string &name) {
  if (!http::isAllowableHostName(name)) {
    return false;
  }
  std::lock_guard lock(namesMutex);
  // Looked up before the size test, so a name already held succeeds even when the list is full:
  // with 32 held, a repeat returns true and a new one false.
  if (std::find(names.begin(), names.end(), name) != names.end()) {
    return true;
  }
  if (names.size() >= kMaxAllowedHosts) {
    return false;
  }
  names.push_back(name);
  return true;
}

std::vector<std::string> allowedHostNames() {
  std::lock_guard lock(namesMutex);
  // The copy is made before the lock is released, so the caller's list is unaffected by later
  // additions.
  return names;
}

bool allowOrigin(const std::string &origin) {
  // "http://name[:port]" or "https://..." with nothing after the authority (no path, no slash).
  const std::size_t scheme = origin.find("://");
  const std::string kind = scheme == std::string::npos ? "" : lower(origin.substr(0, scheme));
  const std::string authority = scheme == std::string::npos ? "" : origin.substr(scheme + 3);
  if ((kind != "http" && kind != "https") || authority.empty() || authority.size() > 260 ||
      !std::all_of(authority.begin(), authority.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == ':' || c == '[' || c == ']';
      })) {
    return false;
  }
  std::lock_guard lock(namesMutex);
  const std::string canonical = lower(origin);
  if (std::find(origins.begin(), origins.end(), canonical) != origins.end()) {
    return true;
  }
  if (origins.size() >= kMaxAllowedHosts) {
    return false;
  }
  origins.push_back(canonical);
  return true;
}

namespace {
std::atomic<bool> teleop{false};
} // namespace

void setFoxgloveTeleop(bool enabled) {
  teleop = enabled;
}

bool foxgloveTeleop() {
  return teleop;
}

bool originAllowed(const std::string &origin, const std::string &host) {
  const std::string asked = lower(origin);
  if (!host.empty() && asked == "http://" + lower(host)) {
    return true; // the view's own page
  }
  std::lock_guard lock(namesMutex);
  return std::find(origins.begin(), origins.end(), asked) != origins.end();
}

} // namespace morvik::view
