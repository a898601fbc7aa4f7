// Random sequences of API calls from several threads against the simulated base station: every
// result in its documented range, no call blocking past its bound, and every robot's row changed
// only by its own calls and its own replies.
//
// MORVIK_PROPERTY_SEED and MORVIK_PROPERTY_SECONDS override the seed and the length of each run.
#include <morvik-link.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include <morvik-sim/control.h>

#include "api-controller.h"
#include "api-worker.h"
#include "link-fixture.h"
#include "swarm-layout.h"

namespace morvik::property {
namespace {

uint32_t seedFromEnvironment() {
  const char *text = std::getenv("MORVIK_PROPERTY_SEED");
  return text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 20240607u;
}

std::chrono::milliseconds durationFromEnvironment() {
  const char *text = std::getenv("MORVIK_PROPERTY_SECONDS");
  return std::chrono::milliseconds(text != nullptr ? static_cast<int>(std::atof(text) * 1000) : 7000);
}

class ApiPropertyTest : public morvik::testing::LinkTest {
protected:
  void run(const Scenario &scenario) {
    const uint32_t seed = seedFromEnvironment();
    RecordProperty("seed", std::to_string(seed));
    sim::setReplyLoss(scenario.replyLoss, seed);
    for (int k = 0; k < kSilentCount; ++k) {
      sim::setRobotAbsent(kSilentAddress + k, true);
    }

    SharedState shared;
    std::vector<std::thread> workers;
    int actions = 0;
    const auto duration = durationFromEnvironment();
    std::thread controller([&] {
      actions = runController(shared, scenario, duration, seed);
      shared.done.store(true, std::memory_order_release);
    });
    for (int w = 0; w < kWorkers; ++w) {
      workers.emplace_back(
          [&shared, w, seed] { runWorker(shared, w, seed * 31u + static_cast<uint32_t>(w)); });
    }
    controller.join();
    for (auto &t : workers) {
      t.join();
    }

    // A run that never got to the interesting states proves nothing.
    EXPECT_GT(actions, 2 * duration.count() / 1000) << "the controller hardly got to act";
    EXPECT_GT(shared.calls.load(), 1000u) << "the workers hardly got to call";
    EXPECT_GT(shared.waits[1].load(), 10u) << "hardly a wait saw its robot served";
    EXPECT_GT(shared.waits[2].load(), 10u) << "hardly a wait ran out";
    EXPECT_EQ(shared.violations.count(), 0u) << "seed " << seed << ", first violations:\n"
                                             << shared.violations.summary();
    std::printf("seed %u: %d controller actions, %llu worker steps; waits: %llu delivered, %llu timed out, "
                "%llu unregistered\n",
                seed, actions, static_cast<unsigned long long>(shared.calls.load()),
                static_cast<unsigned long long>(shared.waits[1].load()),
                static_cast<unsigned long long>(shared.waits[2].load()),
                static_cast<unsigned long long>(shared.waits[0].load()));
  }
};

TEST_F(ApiPropertyTest, RandomCallsWithReplyLoss) {
  run({.replyLoss = 0.2, .transferFaults = false});
}

TEST_F(ApiPropertyTest, RandomCallsWithReplyLossAndTransferFaults) {
  run({.replyLoss = 0.4, .transferFaults = true});
}

} // namespace
} // namespace morvik::property
