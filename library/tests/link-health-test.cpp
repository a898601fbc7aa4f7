// When each robot last answered and how many of its own exchanges in a row it missed, counted by
// the real exchange against the simulated base station, and the library's exchange count.
#include <climits>

#include "link-fixture.h"
#include "morvik-lib/clock.h"
#include "morvik-lib/exchange.h"

using namespace morvik;
using namespace morvik::testing;

namespace {

using LinkHealth = ManualExchangeTest;

} // namespace

TEST_F(LinkHealth, MissedRepliesCountTheRobotsOwnExchangesInARow) {
  // Two groups: exchanges of the other group leave a robot's count alone.
  registerDirectly({3000, 3001, 3002, 3003, 3004});
  EXPECT_EQ(getMissedReplies(3000), 0) << "registered, never served";
  EXPECT_EQ(getMissedReplies(3005), -1) << "not registered";
  sim::setRobotAbsent(3004, true);
  const struct {
    int32_t group;
    int exchanges;
    int32_t missed; // robot 3004 afterwards
  } steps[] = {{1, 3, 3}, {0, 5, 3}, {1, 1, 4}};
  for (const auto &s : steps) {
    exchange(s.group, s.exchanges);
    EXPECT_EQ(getMissedReplies(3004), s.missed) << "after " << s.exchanges << " of group " << s.group;
    EXPECT_EQ(getMissedReplies(3000), 0) << "a robot that answers misses nothing";
  }
  sim::setRobotAbsent(3004, false);
  exchange(1);
  EXPECT_EQ(getMissedReplies(3004), 0) << "one reply with data starts the count again";
}

TEST_F(LinkHealth, AFailedTransferIsAMissForEveryRobotOfTheGroup) {
  registerDirectly({3000, 3001});
  sim::failTransfers(sim::Direction::In, 2, -7);
  exchange(0, 2);
  EXPECT_EQ(getMissedReplies(3000), 2);
  EXPECT_EQ(getMissedReplies(3001), 2);
  EXPECT_EQ(getLastReplyAgeMs(3000), -1) << "never answered";
}

TEST_F(LinkHealth, LastReplyAgeFromTheLatestReplyWithData) {
  registerDirectly({3000, 3001});
  EXPECT_EQ(getLastReplyAgeMs(3000), -1) << "never answered";
  EXPECT_EQ(getLastReplyAgeMs(3002), -1) << "not registered";
  sim::setRobotAbsent(3001, true);
  exchange(0);
  const int64_t age = getLastReplyAgeMs(3000);
  EXPECT_GE(age, 0);
  EXPECT_LT(age, 5000) << "just answered (bounded generously for a loaded machine)";
  EXPECT_EQ(getLastReplyAgeMs(3001), -1) << "a robot that did not answer has no reply time";

  // The age is the clock's distance from the stored reply time, in whole milliseconds.
  const struct {
    int64_t agoMicros;
    int64_t atLeastMs;
  } ages[] = {{1'500'000, 1500}, {60'000'000, 60'000}, {999, 0}};
  for (const auto &a : ages) {
    lastReplyAt[0] = nowMicros() - a.agoMicros + 1;
    const int64_t ms = getLastReplyAgeMs(3000);
    EXPECT_GE(ms, a.atLeastMs) << a.agoMicros;
    EXPECT_LT(ms, a.atLeastMs + 5000) << a.agoMicros;
  }
  // A newcomer at the index does not inherit the previous robot's reply time.
  const int32_t others[2] = {4000, 3001};
  setRobotAddresses(others, 2);
  EXPECT_EQ(getLastReplyAgeMs(4000), -1);
  EXPECT_EQ(getMissedReplies(4000), 0);
}

TEST_F(LinkHealth, ExchangeCountGrowsByOneForEveryExchangeWhateverItsOutcome) {
  registerDirectly({3000});
  const uint64_t before = getExchangeCount();
  exchange(0, 3);
  sim::failTransfers(sim::Direction::Out, 2, -7);
  exchange(0, 2);
  EXPECT_EQ(getExchangeCount() - before, 5u);
}
