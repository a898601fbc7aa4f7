/*
 * Copies one robot's row out of the library's column arrays, for comparison and for messages. The
 * column macro drives both the reading and the describing, so a column added to the robot table is
 * handled without a list to update here. Both public checks go through readRow, which fills one
 * side and leaves the other at 0.
 */
#include "table-rows.h"

namespace morvik::property {

namespace {

template <class T, class Cells> void readCells(T &out, const Cells &cells, int index) {
  out = static_cast<T>(cells[index]);
}
// Chosen for columns with several cells per robot, which lie together: with N = 8, robot 2 owns
// cells 16..23.
template <class T, size_t N, class Cells>
void readCells(std::array<T, N> &out, const Cells &cells, int index) {
  for (size_t k = 0; k < N; ++k) {
    out[k] = static_cast<T>(cells[N * static_cast<size_t>(index) + k]);
  }
}

// The columns of one side of robot `index`; the other fields stay 0.
TableRow readRow(int index, ColumnSide wanted) {
  TableRow row;
#define MORVIK_READ_COLUMN(type, name, perRobot, side)                                                       \
  if (ColumnSide::side == wanted) {                                                                          \
    readCells(row.name, morvik::name, index);                                                                \
  }
  MORVIK_ROBOT_TABLE_COLUMNS(MORVIK_READ_COLUMN)
#undef MORVIK_READ_COLUMN
  return row;
}

template <class T> void append(std::string &text, const char *name, const T &value) {
  text += std::string(text.empty() ? "" : " ") + name + " " + std::to_string(+value);
}
template <class T, size_t N>
void append(std::string &text, const char *name, const std::array<T, N> &values) {
  text += std::string(text.empty() ? "" : " ") + name;
  for (size_t k = 0; k < N; ++k) {
    text += (k == 0 ? " " : "/") + std::to_string(+values[k]);
  }
}

} // namespace

CommandRow commandRow(int index) {
  CommandRow row = readRow(index, ColumnSide::Command);
  // Only the copy is masked, not the table: a flag byte of 0x13 compares as 0x03.
  row.flagsTX[0] = static_cast<uint8_t>(row.flagsTX[0] & ~kCalibrationRequest0);
  row.flagsTX[1] = static_cast<uint8_t>(row.flagsTX[1] & ~kCalibrationRequest1);
  return row;
}

std::string describe(const CommandRow &row) {
  std::string text;
// The side is fixed for each column, so sensor columns, which are 0 in a command row, stay out of
// the text.
#define MORVIK_DESCRIBE_COLUMN(type, name, perRobot, side)                                                   \
  if (ColumnSide::side == ColumnSide::Command) {                                                             \
    append(text, #name, row.name);                                                                           \
  }
  MORVIK_ROBOT_TABLE_COLUMNS(MORVIK_DESCRIBE_COLUMN)
#undef MORVIK_DESCRIBE_COLUMN
  return text;
}

bool sensorRowUntouched(int index) {
  // Comparing with a blank row tests the sensor columns alone, as the command columns were left 0.
  return readRow(index, ColumnSide::Sensor) == TableRow{} && lastMessageSentFlag[index] != 3;
}

} // namespace morvik::property
