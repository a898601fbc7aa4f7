// The emergency stop in one process, on the simulated base station: a bridge and its clients
// over loopback. Engaged, the bridge stops every robot and applies no command until a release;
// the word outlives the client that said it, and a bridge made later obeys it at once.
#include <gtest/gtest.h>

#include <morvik-link.h>
#include <morvik-sim.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "bridge.h"
#include "isolated-dds.h"
#include "remote-swarm.h"

namespace {

using namespace morvik::dds;
using Clock = std::chrono::steady_clock;
using Command = morvik_msgs_msg_dds__RobotCommand_;

constexpr auto kEventBound = std::chrono::seconds(30); // only a hang takes this long

bool eventually(const std::function<bool()> &done) {
  const auto deadline = Clock::now() + kEventBound;
  while (!done()) {
    if (Clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class EstopTest : public ::testing::Test {
protected:
  void SetUp() override {
    morvik::dds::testing::useIsolatedLoopback();
    morvikSimReset();
    setLowCpuPacing(1);
    setCommandTimeout(0);
    startCommunication(addresses_.data(), static_cast<int32_t>(addresses_.size()));
    bridge_ = makeBridge(addresses_);
    client_ = std::make_unique<RemoteSwarm>(0);
    ASSERT_EQ(client_->error(), "");
    for (int32_t a : addresses_) {
      ASSERT_TRUE(client_->addRobot(a));
      ASSERT_TRUE(client_->waitFor(a, Clock::now() + kEventBound, [](const RemoteRobot &r) { return r.ready(); }));
    }
  }

  void TearDown() override {
    client_.reset();
    bridge_.reset();
    stopCommunication();
  }

  static std::unique_ptr<Bridge> makeBridge(std::vector<int32_t> addresses) {
    BridgeSettings settings;
    settings.addresses = std::move(addresses);
    settings.rateHz = 50;
    settings.simulated = true;
    auto bridge = std::make_unique<Bridge>(settings);
    EXPECT_EQ(bridge->error(), "");
    bridge->start();
    return bridge;
  }

  uint32_t drive(int32_t address, int8_t speed) {
    return client_->update(address, [speed](Command &k) {
      k.left_speed = speed;
      k.right_speed = speed;
    });
  }

  uint64_t samples(int32_t address) {
    RemoteRobot r;
    client_->robot(address, r);
    return r.samples;
  }

  std::vector<int32_t> addresses_{3000, 3001, 3002, 3003};
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<RemoteSwarm> client_;
};

TEST_F(EstopTest, EngagedEveryRobotStopsAndNoCommandIsAppliedUntilTheRelease) {
  for (int32_t a : addresses_) {
    ASSERT_TRUE(client_->waitDelivered(a, drive(a, 40), Clock::now() + kEventBound));
    ASSERT_EQ(getLeftSpeed(a), 40);
  }
  const uint64_t engaged = client_->sayEstop(true);
  ASSERT_NE(engaged, 0u) << client_->estopError();
  ASSERT_TRUE(client_->waitObeyed(engaged, 1, Clock::now() + kEventBound));
  EXPECT_TRUE(bridge_->estop().engaged);
  for (int32_t a : addresses_) {
    EXPECT_EQ(getLeftSpeed(a), 0) << a;
    EXPECT_EQ(getRightSpeed(a), 0) << a;
  }

  // A command while it holds is taken and dropped: five state samples later it is still not
  // delivered and the robot still stands.
  const uint32_t ignored = drive(3001, 55);
  ASSERT_NE(ignored, 0u);
  const uint64_t from = samples(3001);
  ASSERT_TRUE(eventually([&] { return samples(3001) >= from + 5; }));
  EXPECT_FALSE(client_->delivered(3001, ignored));
  EXPECT_EQ(getLeftSpeed(3001), 0);

  const uint64_t released = client_->sayEstop(false);
  ASSERT_GT(released, engaged);
  ASSERT_TRUE(client_->waitObeyed(released, 1, Clock::now() + kEventBound));
  EXPECT_FALSE(bridge_->estop().engaged);
  ASSERT_TRUE(client_->waitDelivered(3001, drive(3001, 55), Clock::now() + kEventBound));
  EXPECT_EQ(getLeftSpeed(3001), 55);
}

TEST_F(EstopTest, TheWordOutlivesItsSpeakerAndABridgeMadeLaterObeysIt) {
  auto holder = std::make_unique<RemoteSwarm>(0);
  ASSERT_EQ(holder->error(), "");
  ASSERT_EQ(holder->waitBridges(Clock::now() + kEventBound), 1u);
  const uint64_t engaged = holder->sayEstop(true);
  ASSERT_NE(engaged, 0u);
  ASSERT_TRUE(holder->waitObeyed(engaged, 1, Clock::now() + kEventBound));
  holder.reset(); // gone, its writer with it

  // No robots of its own: only its obedience is looked at.
  auto later = makeBridge({});
  ASSERT_TRUE(eventually([&] { return later->estop().engaged && later->estop().generation == engaged; }));
  EXPECT_TRUE(bridge_->estop().engaged);
  EXPECT_TRUE(client_->estop().engaged);

  // Another client's release clears it on both.
  const uint64_t released = client_->sayEstop(false);
  ASSERT_GT(released, engaged);
  ASSERT_TRUE(client_->waitObeyed(released, 2, Clock::now() + kEventBound));
  EXPECT_FALSE(bridge_->estop().engaged);
  EXPECT_FALSE(later->estop().engaged);
}

} // namespace
