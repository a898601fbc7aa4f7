// The Windows console's keyboard on the recording host platform, with the real library running
// against the simulated base station for one registered robot.
#pragma once

#include "host-platform.h"
#include "virtual-keys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace morvik::console::testing {

inline constexpr std::int32_t robotAddress = 3000;

// Every key the polled keyboard tests, in the order it tests them.
const std::vector<int> &examinationOrder();

class PolledKeyboardTest : public ::testing::Test {
protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Runs the 41 calls from one examination to the next; the 41st examines the keys.
  static void runToNextExamination();
  static HostPlatform &platform() { return hostPlatform(); }
};

} // namespace morvik::console::testing
