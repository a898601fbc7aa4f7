/*
 * Keeps a process-wide list of extra host names, checked on entry and shared between threads under
 * one mutex.
 */
#include "allowed-hosts.h"

#include <algorithm>
#include <mutex>

#include "http/host-check.h"

namespace morvik::view {

namespace {
std::mutex namesMutex;
std::vector<std::string> names; // guarded by namesMutex
} // namespace

bool allowHostName(const std::string &name) {
  if (!http::isAllowableHostName(name)) {
    return false;
  }
  std::lock_guard lock(namesMutex);
  // Looked up before the size check, so repeating a listed name succeeds even when the list is
  // full. The comparison is exact, including case.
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
  // The copy is made while the lock is still held, so callers can read it without locking.
  return names;
}

} // namespace morvik::view
