#include "table-snapshot.h"

#include <algorithm>

#include "morvik-lib/robot-table.h"

namespace morvik::fuzz {

namespace {

template <class T, std::size_t N> Column column(const char *name, ColumnKind kind, Relaxed<T> (&cells)[N]) {
  Column c{name, kind, static_cast<int>(N / kMaxRobots), static_cast<int>(N), {}, {}, {}};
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
      cells[n] = static_cast<double>(bits() % 1000); // counts and percentages, not arbitrary doubles
    }
  };
  return c;
}

std::vector<Column> makeColumns() {
  using K = ColumnKind;
  std::vector<Column> c;
  c.push_back(column("robotAddress", K::Registration, robotAddress));
  c.push_back(column("leftSpeed", K::Command, leftSpeed));
  c.push_back(column("rightSpeed", K::Command, rightSpeed));
  c.push_back(column("redLed", K::Command, redLed));
  c.push_back(column("greenLed", K::Command, greenLed));
  c.push_back(column("blueLed", K::Command, blueLed));
  c.push_back(column("smallLeds", K::Command, smallLeds));
  c.push_back(column("sleepEnabledFlag", K::Command, sleepEnabledFlag));
  c.push_back(column("flagsTX", K::CommandFlags, flagsTX));
  c.push_back(column("calibrationSent", K::Counter, calibrationSent));
  c.push_back(column("calibrateOdomSent", K::Counter, calibrateOdomSent));
  c.push_back(column("proxValue", K::Sensor, proxValue));
  c.push_back(column("proxAmbientValue", K::Sensor, proxAmbientValue));
  c.push_back(column("groundValue", K::Sensor, groundValue));
  c.push_back(column("groundAmbientValue", K::Sensor, groundAmbientValue));
  c.push_back(column("accX", K::Sensor, accX));
  c.push_back(column("accY", K::Sensor, accY));
  c.push_back(column("accZ", K::Sensor, accZ));
  c.push_back(column("batteryAdc", K::Sensor, batteryAdc));
  c.push_back(column("selector", K::Sensor, selector));
  c.push_back(column("tvRemote", K::Sensor, tvRemote));
  c.push_back(column("flagsRX", K::Sensor, flagsRX));
  c.push_back(column("leftMotSteps", K::Sensor, leftMotSteps));
  c.push_back(column("rightMotSteps", K::Sensor, rightMotSteps));
  c.push_back(column("odomTheta", K::Sensor, odomTheta));
  c.push_back(column("odomXpos", K::Sensor, odomXpos));
  c.push_back(column("odomYpos", K::Sensor, odomYpos));
  c.push_back(column("lastMessageSentFlag", K::Delivery, lastMessageSentFlag));
  c.push_back(column("numOfErrors", K::Errors, numOfErrors));
  c.push_back(column("batteryPercent", K::Derived, batteryPercent));
  c.push_back(column("errorPercentage", K::Derived, errorPercentage));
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
    c.fill([&] {
      const uint64_t bits = next(state);
      return modulo != 0 ? bits % modulo : bits;
    });
  }
}

} // namespace morvik::fuzz
