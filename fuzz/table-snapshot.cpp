/*
 * Turns the robot table into a list of columns, each able to read, write and fill its cells
 * through doubles, whatever type the cells have. The list is built once, and snapshots rely on its
 * fixed order: entry c of a Snapshot belongs to column c. Each column also gets a kind, which
 * tells checkExchange what an exchange may do to its cells. Both restoring and filling overwrite
 * the table in place and end with indexRobotAddresses().
 */
#include "table-snapshot.h"

#include <algorithm>

#include "morvik-lib/robot-table.h"

namespace morvik::fuzz {

namespace {

template <class T, std::size_t N> Column column(const char *name, ColumnKind kind, Relaxed<T> (&cells)[N]) {
  // N should be a multiple of kMaxRobots, since checkExchange divides by the cells per robot. With
  // 100 robots, 800 cells give 8 per robot, so cell 13 is value 5 of robot 1.
  Column c{name, kind, static_cast<int>(N / kMaxRobots), static_cast<int>(N), {}, {}, {}};
  // The three functions hold references to the table's own array, not a copy, so that array must
  // outlive the column.
  c.read = [&cells](double *out) {
    for (std::size_t n = 0; n < N; ++n) {
      out[n] = static_cast<double>(T(cells[n]));
    }
  };
  c.write = [&cells](const double *in) {
    for (std::size_t n = 0; n < N; ++n) {
      cells[n] = static_cast<T>(in[n]);
    }
  };
  c.fill = [&cells](const std::function<uint64_t()> &bits) {
    for (std::size_t n = 0; n < N; ++n) {
      cells[n] = static_cast<T>(bits());
    }
  };
  return c;
}

template <std::size_t N> Column column(const char *name, ColumnKind kind, double (&cells)[N]) {
  Column c{name, kind, static_cast<int>(N / kMaxRobots), static_cast<int>(N), {}, {}, {}};
  c.read = [&cells](double *out) { std::copy(cells, cells + N, out); };
  c.write = [&cells](const double *in) { std::copy(in, in + N, cells); };
  c.fill = [&cells](const std::function<uint64_t()> &bits) {
    for (std::size_t n = 0; n < N; ++n) {
      // Whole numbers from 0 to 999 keep the checker's before + 1.0 exact, so it can compare with
      // !=.
      cells[n] = static_cast<double>(bits() % 1000); // counts and percentages, not arbitrary doubles
    }
  };
  return c;
}

// What an exchange may do to a column follows from its side, except for the columns it treats apart.
ColumnKind kindOf(const ColumnInfo &info) {
  const std::string name = info.name;
  switch (info.side) {
  case ColumnSide::Registration:
    return ColumnKind::Registration;
  case ColumnSide::Command:
    return name == "flagsTX" ? ColumnKind::CommandFlags : ColumnKind::Command;
  case ColumnSide::Counter:
    return ColumnKind::Counter;
  case ColumnSide::Sensor:
    return ColumnKind::Sensor;
  case ColumnSide::Delivery:
    return ColumnKind::Delivery;
  case ColumnSide::Derived:
    return ColumnKind::Derived;
  case ColumnSide::Statistics:
    return name == "numOfErrors"      ? ColumnKind::Errors
           : name == "numOfExchanges" ? ColumnKind::Exchanges
                                      : ColumnKind::Derived;
  case ColumnSide::Timeout:
    return ColumnKind::Command; // the command timeout is off here, so the exchange leaves it alone
  case ColumnSide::Health:
    // Another column on this side would be checked as a count of missed replies.
    return name == "lastReplyAt" ? ColumnKind::ReplyTime : ColumnKind::Missed;
  }
  return ColumnKind::Derived;
}

std::vector<Column> makeColumns() {
  std::vector<Column> c;
  forEachColumn(
      [&c](const ColumnInfo &info, auto &cells) { c.push_back(column(info.name, kindOf(info), cells)); });
  return c;
}

// splitmix64: a whole table of values from one seed.
uint64_t next(uint64_t &state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

} // namespace

const std::vector<Column> &tableColumns() {
  static const std::vector<Column> columns = makeColumns();
  return columns;
}

void takeSnapshot(Snapshot &into) {
  const auto &columns = tableColumns();
  into.cells.resize(columns.size());
  for (size_t c = 0; c < columns.size(); ++c) {
    into.cells[c].resize(static_cast<size_t>(columns[c].cells));
    columns[c].read(into.cells[c].data());
  }
}

void restoreSnapshot(const Snapshot &from) {
  const auto &columns = tableColumns();
  for (size_t c = 0; c < columns.size(); ++c) {
    columns[c].write(from.cells[c].data());
  }
  // Comes after the loop because the address cells are among those just written.
  indexRobotAddresses();
}

void fillTable(uint64_t seed) {
  uint64_t state = seed;
  for (const Column &c : tableColumns()) {
    uint64_t modulo = 0; // 0: any bits
    if (c.kind == ColumnKind::Delivery) {
      modulo = 4;
    } else if (c.name == "sleepEnabledFlag") {
      modulo = 2;
    }
    // The state carries on from cell to cell and column to column, so one seed repeats the same
    // table only while the column order stays the same.
    c.fill([&] {
      const uint64_t bits = next(state);
      return modulo != 0 ? bits % modulo : bits;
    });
  }
  indexRobotAddresses();
}

} // namespace morvik::fuzz
