/*
 * Collects violations from several threads: the atomic count covers them all, while the mutex
 * guards the bounded list of texts that summary joins.
 */
#include "property-support.h"

namespace morvik::property {

void Violations::add(const std::string &what) {
  count_.fetch_add(1);
  std::lock_guard lock(mutex_);
  if (kept_.size() < kKept) {
    kept_.push_back(what);
  }
}

std::string Violations::summary() const {
  std::lock_guard lock(mutex_);
  std::string out;
  for (const auto &line : kept_) {
    out += line + "\n";
  }
  return out;
}

void expect(Violations &v, bool ok, const std::string &what) {
  if (!ok) {
    v.add(what);
  }
}

} // namespace morvik::property
