/*
 * Steps through the row orders, names them and applies them. sortRobots() compares tuples with the
 * sort value first and the address second, and passes optional values through lowFirst() on the
 * way. A new key needs a place in the cycle, a name and a comparison here.
 */
#include "robot-order.h"

#include <algorithm>
#include <tuple>

namespace morvik::top {

namespace {

// Missing values sort last whatever their order: (is missing, value).
template <typename T> std::tuple<bool, T> lowFirst(const std::optional<T> &value) {
  // false sorts before true, so a battery at 0 % gives (false, 0) and comes ahead of a missing
  // one, (true, 0).
  return {!value.has_value(), value.value_or(T{})};
}

} // namespace

SortKey nextSortKey(SortKey key) {
  switch (key) {
  case SortKey::State:
    return SortKey::Address;
  case SortKey::Address:
    return SortKey::Battery;
  case SortKey::Battery:
    return SortKey::Link;
  case SortKey::Link:
    break;
  }
  return SortKey::State;
}

std::string_view sortKeyName(SortKey key) {
  switch (key) {
  case SortKey::State:
    return "state";
  case SortKey::Address:
    return "address";
  case SortKey::Battery:
    return "battery";
  case SortKey::Link:
    break;
  }
  return "link";
}

void sortRobots(std::vector<RobotRow> &robots, SortKey key) {
  auto before = [key](const RobotRow &a, const RobotRow &b) {
    switch (key) {
    case SortKey::State:
      return std::tuple(severityRank(a.state), a.address) < std::tuple(severityRank(b.state), b.address);
    case SortKey::Address:
      return a.address < b.address;
    case SortKey::Battery:
      return std::tuple(lowFirst(a.batteryPercent), a.address) < std::tuple(lowFirst(b.batteryPercent), b.address);
    case SortKey::Link:
      break;
    }
    return std::tuple(lowFirst(a.linkQuality), a.address) < std::tuple(lowFirst(b.linkQuality), b.address);
  };
  // Stable, so even rows with equal addresses keep the order they came in.
  std::stable_sort(robots.begin(), robots.end(), before);
}

} // namespace morvik::top
