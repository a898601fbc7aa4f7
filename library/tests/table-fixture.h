// A clean robot table for white-box tests that need no radio: robots are registered by writing the
// table directly, so no registration wait runs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

#include "morvik-lib/robot-table.h"

namespace morvik::testing {

// Zeroes the whole table, buffers and statistics, as at load.
void clearTable();

// Registers the addresses at indexes 0.. and sets the robot count.
void registerDirectly(std::initializer_list<int32_t> addresses);

class TableTest : public ::testing::Test {
protected:
  void SetUp() override { clearTable(); }
  void TearDown() override { clearTable(); }
};

} // namespace morvik::testing
