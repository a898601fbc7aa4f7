// The orders of the robot rows: worst state first (the default), by address, lowest battery
// first, weakest link first. Ties fall back on the address, so rows do not swap between frames.
#pragma once

#include <string_view>
#include <vector>

#include "snapshot.h"

namespace morvik::top {

enum class SortKey { State, Address, Battery, Link };

// The next order for the s key: state, address, battery, link, and round again.
SortKey nextSortKey(SortKey key);

std::string_view sortKeyName(SortKey key);

// Sorts in place. A robot whose battery or link the view did not send goes after the others.
void sortRobots(std::vector<RobotRow> &robots, SortKey key);

} // namespace morvik::top
