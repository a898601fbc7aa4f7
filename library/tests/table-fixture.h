// A clean robot table for white-box tests that need no radio: robots are registered by writing the
// table directly, so no registration wait runs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "morvik-lib/robot-table.h"

namespace morvik::testing {

// Zeroes the whole table, buffers and statistics, as at load.
void clearTable();

// Registers the addresses at indexes 0.. and sets the robot count.
void registerDirectly(const std::vector<int32_t> &addresses);

// Every sensor value of one robot's row (delivery state not included), in a fixed order.
std::vector<int32_t> sensorRow(int32_t index);
// Stores `value` + n in the n-th cell of sensorRow(index), as if the robot had reported it.
void fillSensorRow(int32_t index, int32_t value);

class TableTest : public ::testing::Test {
protected:
  void SetUp() override { clearTable(); }
  void TearDown() override { clearTable(); }
};

} // namespace morvik::testing
