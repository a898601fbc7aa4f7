// White-box reads of one table row, as the property test compares them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>

#include "morvik-lib/robot-table.h"

namespace morvik::property {

// One robot's entries of a column: a value, or an array when the column has several per robot.
template <class T, int N> using RowCells = std::conditional_t<N == 1, T, std::array<T, N>>;

// One robot's row: a field per column of the robot table, named as the column. A read fills the
// columns of one side and leaves the others 0, so rows of one side compare with ==.
struct TableRow {
#define MORVIK_ROW_FIELD(type, name, perRobot, side) RowCells<type, perRobot> name{};
  MORVIK_ROBOT_TABLE_COLUMNS(MORVIK_ROW_FIELD)
#undef MORVIK_ROW_FIELD
  bool operator==(const TableRow &) const = default;
};

// The command side of a robot row. Calibration requests are left out (their counters, and bit 4
// of flag byte 0 and bit 0 of flag byte 1): the exchange withdraws them on its own after three sends.
using CommandRow = TableRow;
inline constexpr uint8_t kCalibrationRequest0 = 0x10, kCalibrationRequest1 = 0x01;

CommandRow commandRow(int index);
// The command columns of the row, by name.
std::string describe(const CommandRow &row);

// True when every sensor value of the row is still 0, and it never counted as delivered.
bool sensorRowUntouched(int index);

} // namespace morvik::property
