// What the controller and the workers of the property test share.
#pragma once

#include <atomic>
#include <cstdint>

#include "property-support.h"

namespace morvik::property {

struct SharedState {
  Violations violations;
  // Odd while the controller changes registrations or writes rows of other parties (the ForAll
  // setters); a worker trusts its model of its own rows only across an unchanged, even value.
  std::atomic<uint64_t> epoch{0};
  std::atomic<bool> done{false};
  std::atomic<uint64_t> calls{0};   // steps taken by the workers, for the report
  std::atomic<uint64_t> waits[3]{}; // the workers' waits by result: unregistered, delivered, timed out

  // RAII: one change by the controller, seen by the workers as a new epoch.
  class Change {
  public:
    explicit Change(SharedState &s) : s_(s) { s_.epoch.fetch_add(1, std::memory_order_acq_rel); }
    ~Change() { s_.epoch.fetch_add(1, std::memory_order_acq_rel); }
    Change(const Change &) = delete;
    Change &operator=(const Change &) = delete;

  private:
    SharedState &s_;
  };
};

} // namespace morvik::property
