/*
 * Stands the simulated robots on a square grid, starts their communication and steps the wander on
 * a thread of its own until the object is destroyed. Destruction goes the other way round: the
 * thread is stopped and joined first, so no wander step runs once communication has been stopped.
 */
#include <morvik-link.h>
#include <morvik-sim.h>
#include <morvik-wander.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "demo-swarm.h"

namespace morvik::track::program {

namespace {

class WanderingSwarm final : public DemoSwarm {
public:
  explicit WanderingSwarm(std::vector<int32_t> addresses) : addresses_(std::move(addresses)) {
    // The smallest square that holds all robots. Five addresses give side 3 and a spacing of a
    // quarter of the arena; the fifth (i = 4) lands in row 1, column 1.
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(addresses_.size()))));
    const double spacing = MORVIK_SIM_ARENA_SIZE_MM / (side + 1);
    for (size_t i = 0; i < addresses_.size(); ++i) {
      const int row = static_cast<int>(i) / side;
      const int column = static_cast<int>(i) % side;
      morvikSimPlaceRobot(addresses_[i], spacing * (column + 1), spacing * (row + 1), 37.0 * static_cast<double>(i));
    }
    startCommunication(addresses_.data(), static_cast<int32_t>(addresses_.size()));
    thread_ = std::thread([this] { run(); });
  }

  ~WanderingSwarm() override {
    {
      // Set under the lock, or the wake-up could slip in between run()'s check and its wait.
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    stopCommunication();
  }

  WanderingSwarm(const WanderingSwarm &) = delete;
  WanderingSwarm &operator=(const WanderingSwarm &) = delete;

private:
  void run() {
    std::unique_lock lock(mutex_);
    // The wander looks at the sensors ten times a second.
    while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_; })) {
      morvikWanderStep(addresses_.data(), static_cast<int32_t>(addresses_.size()));
    }
  }

  std::vector<int32_t> addresses_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

} // namespace

std::unique_ptr<DemoSwarm> startDemoSwarm(const std::vector<int32_t> &addresses) {
  return std::make_unique<WanderingSwarm>(addresses);
}

} // namespace morvik::track::program
