// The orders of the rows, on one small swarm that has a tie or a missing value for every key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "robot-order.h"

namespace morvik::top {
namespace {

// Sorts one fixed swarm by each key and compares the resulting address list, so a changed order
// fails as a whole and not robot by robot. Each case of the parameterised suite pairs a key with
// its full expected order, and the fixture only hands that pair to the test. The swarm is built
// anew for each case, since the sort works in place. A separate test steps through the keys
// themselves until they come round again.
RobotRow robot(int32_t address, RobotState state, std::optional<int32_t> battery, std::optional<double> link) {
  RobotRow r;
  r.address = address;
  r.state = state;
  r.stateWord = std::string(stateWord(state));
  r.batteryPercent = battery;
  r.linkQuality = link;
  return r;
}

// Listed out of address order on purpose: 3005 stands before 3001 and both have 80% battery, so a
// sort that merely kept the input order for ties would fail. 3003 reads 0 where 3002 has no value,
// which tells a real zero (first) from a missing one (last).
std::vector<RobotRow> swarm() {
  return {robot(3005, RobotState::Ok, 80, 100.0),     robot(3001, RobotState::Weak, 80, 60.0),
          robot(3009, RobotState::Unknown, 50, 90.0), robot(3002, RobotState::Silent, std::nullopt, std::nullopt),
          robot(3000, RobotState::Ok, 10, 100.0),     robot(3004, RobotState::Charging, 95, 99.0),
          robot(3003, RobotState::Silent, 0, 0.0),    robot(3006, RobotState::Timeout, 50, 60.0),
          robot(3007, RobotState::Battery, 12, 100.0)};
}

struct Order {
  SortKey key;
  std::vector<int32_t> addresses;
};

class RobotOrder : public ::testing::TestWithParam<Order> {};

TEST_P(RobotOrder, SortsWithTiesByAddressAndMissingValuesLast) {
  std::vector<RobotRow> robots = swarm();
  sortRobots(robots, GetParam().key);
  std::vector<int32_t> addresses;
  for (const RobotRow &r : robots) {
    addresses.push_back(r.address);
  }
  EXPECT_EQ(addresses, GetParam().addresses);
}

// The last argument names each case after its key. Test names must be unique and hold only
// letters, digits or underscores, so a key name with a space or a dash would break the suite.
INSTANTIATE_TEST_SUITE_P(
    Keys, RobotOrder,
    ::testing::Values(
        // worst first; an unknown word after ok
        Order{SortKey::State, {3002, 3003, 3006, 3007, 3001, 3004, 3000, 3005, 3009}},
        Order{SortKey::Address, {3000, 3001, 3002, 3003, 3004, 3005, 3006, 3007, 3009}},
        // lowest first; 3002 sent none
        Order{SortKey::Battery, {3003, 3000, 3007, 3006, 3009, 3001, 3005, 3004, 3002}},
        // weakest first; 3002 sent none
        Order{SortKey::Link, {3003, 3001, 3006, 3009, 3004, 3000, 3005, 3007, 3002}}),
    [](const ::testing::TestParamInfo<Order> &info) { return std::string(sortKeyName(info.param.key)); });

TEST(RobotOrderKeys, CycleStateAddressBatteryLink) {
  SortKey key = SortKey::State;
  std::vector<std::string> names;
  // Five steps for four keys: the fifth name shows that link leads back to state.
  for (int i = 0; i < 5; ++i) {
    names.emplace_back(sortKeyName(key));
    key = nextSortKey(key);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"state", "address", "battery", "link", "state"}));
}

} // namespace
} // namespace morvik::top
