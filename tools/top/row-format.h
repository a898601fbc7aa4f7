// The robot table's columns and how each value is written. The first columns fit an 80-column
// terminal; a wider one gets more (missed replies, position, every proximity reading).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "screen-text.h"
#include "snapshot.h"

namespace morvik::top {

struct Column;

// The columns for a terminal `width` characters wide: the basic ones always, then the extra ones
// in turn as long as the row still fits.
std::vector<const Column *> columnsFor(int width);

// How wide a row of these columns is, separators included.
int rowWidth(const std::vector<const Column *> &columns);

Line titleLine(const std::vector<const Column *> &columns);
Line robotLine(const RobotRow &robot, const std::vector<const Column *> &columns);

// The cells, on their own for the tests and the header.
std::string formatAge(const RobotRow &robot);   // "0.3s", "42s", "12m05s", "3h07m", "never", "-"
std::string formatLink(const RobotRow &robot);  // "100%", "52%", "-"
std::string formatBattery(const RobotRow &robot); // "78%", "78% chg", "-"
std::string formatSpeed(const std::optional<int32_t> &speed); // "+20", "-5", "0", "-"
std::string formatCount(const std::optional<int32_t> &count, int width); // capped with "+"

} // namespace morvik::top
