// The whole robot table as plain numbers, so that two moments can be compared robot by robot,
// and a way to fill it with arbitrary values.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace morvik::fuzz {

enum class ColumnKind {
  Registration, // addresses: only registration writes them
  Command,      // what setters store and the command packet carries
  Counter,      // calibration send counters: +1 per exchange of the group
  CommandFlags, // flag bytes: an exchange may only withdraw calibration requests
  Sensor,       // decoded from replies
  Delivery,     // delivery state 0..3
  Errors,       // failed replies in the current window
  Exchanges,    // the robot's own exchanges in the current window
  ReplyTime,    // when the robot last answered with data: only such a reply changes it
  Missed,       // own exchanges in a row without data: 0 on data, else one more
  Derived,      // computed by getters or by the thread's window: an exchange leaves them alone
};

struct Column {
  std::string name;
  ColumnKind kind;
  int perRobot; // cells per robot (8 proximity values, 2 flag bytes...); cell = perRobot * robot + k
  int cells;    // perRobot * 100
  std::function<void(double *out)> read;                       // every cell, as a number
  std::function<void(const double *in)> write;                 // back exactly what read() gave
  std::function<void(const std::function<uint64_t()> &)> fill; // arbitrary bits in the cell's type
};

const std::vector<Column> &tableColumns();

struct Snapshot {
  std::vector<std::vector<double>> cells; // by column, then cell
};

// Fills `into` with the table as it is now (reusing its storage).
void takeSnapshot(Snapshot &into);

// Puts the table back as it was when `from` was taken.
void restoreSnapshot(const Snapshot &from);

// Fills every cell from `seed`: any value of the cell's type, delivery states 0..3, sane counts.
void fillTable(uint64_t seed);

} // namespace morvik::fuzz
