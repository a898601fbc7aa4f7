// Fixtures for tests that run the real library and the real USB transport against the simulated
// base station.
#pragma once

#include <morvik-link.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include <morvik-sim/control.h>

#include "eventually.h"
#include "table-fixture.h"

namespace morvik::testing {

// The robot address carried by command slot k of a recorded packet.
int32_t slotAddress(const sim::CommandRecord &record, int k);
// Byte b (0..14) of command slot k of a recorded packet.
uint8_t slotByte(const sim::CommandRecord &record, int k, int b);

// Waits until the simulator has received `more` further command packets: every exchange before the
// last of them is complete, its reply decoded. False when the hang bound passed first.
bool exchangesPass(uint64_t more);
// After stopTransferData(): waits until the communication thread has reached its pause loop, so no
// exchange is under way and none starts before resumeTransferData(). False when the hang bound
// passed first (also when the thread does not run).
bool communicationPaused();
// While paused: waits until the communication thread has taken `more` further turns of its pause
// loop, each of which would have been an exchange had the pause not held it. False when the hang
// bound passed first.
bool pauseTurnsPass(uint64_t more);
// True when the robot counts as delivered, or is delivered by a wait of up to 10 s: a registration's
// own waits last only 100 ms, which a loaded machine can outlast.
bool deliveredOrAnswers(int32_t address);
// Polls getBaseStationState() until it is `state` (0 open, 1 not opened, 2 lost); true when it was.
bool baseStationStateBecomes(int32_t state);

// Everything stopped and cleared before and after each test.
class LinkTest : public TableTest {
protected:
  void SetUp() override;
  void TearDown() override;
};

// The base station opened, but no communication thread: the test runs exchanges one by one.
class ManualExchangeTest : public LinkTest {
protected:
  void SetUp() override;
  void TearDown() override;
  // Clears the table again, keeping the packet header that a start would have written.
  void clearTableKeepingHeader();
  // Runs `count` exchanges of packet group `group`.
  void exchange(int32_t group, int count = 1);
  // Runs `count` exchanges serving packet groups 0 and 1 in turn. After exchange n it calls
  // `served(n, slot, address)` for each robot of `robots` (registered in that order) in the group.
  void exchangeGroupsInTurn(int count, const std::vector<int32_t> &robots,
                            const std::function<void(int n, int slot, int32_t address)> &served);
};

} // namespace morvik::testing
