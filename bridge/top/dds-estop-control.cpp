// morvik-top's emergency stop keys, on the DDS client: the word is said on a thread of its own,
// so that the screen goes on while the bridges are found and obey.
#include <chrono>
#include <mutex>
#include <thread>

#include "enclave.h"
#include "estop-control.h"
#include "remote-swarm.h"

namespace morvik::top {

namespace {

constexpr auto kBound = std::chrono::seconds(10); // to find the bridges and hear them obey

class DdsEstopControl : public EstopControl {
public:
  DdsEstopControl(std::unique_ptr<morvik::dds::RemoteSwarm> swarm, std::function<void()> changed)
      : swarm_(std::move(swarm)), changed_(std::move(changed)) {}
  ~DdsEstopControl() override {
    if (worker_.joinable()) {
      worker_.join();
    }
  }

  void say(bool engage) override {
    if (worker_.joinable()) {
      worker_.join(); // one word at a time; the earlier one has its answer by now or soon
    }
    set(engage ? "emergency stop: engaging..." : "emergency stop: releasing...");
    worker_ = std::thread([this, engage] {
      const auto deadline = std::chrono::steady_clock::now() + kBound;
      const size_t bridges = swarm_->waitBridges(deadline);
      if (bridges == 0) {
        set("emergency stop: no bridge found; nothing said");
        return;
      }
      const uint64_t generation = swarm_->sayEstop(engage);
      if (generation == 0) {
        set("emergency stop: " + swarm_->estopError());
        return;
      }
      swarm_->waitObeyed(generation, bridges, deadline);
      const std::string count = std::to_string(swarm_->bridgesObeying(generation)) + " of " + std::to_string(bridges);
      set(engage ? "EMERGENCY STOP ENGAGED: " + count + " bridges stopped their robots (R releases)"
                 : "emergency stop released: " + count + " bridges take commands again");
    });
  }

  std::string notice() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return notice_;
  }

private:
  void set(std::string text) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      notice_ = std::move(text);
    }
    changed_();
  }

  std::unique_ptr<morvik::dds::RemoteSwarm> swarm_;
  std::function<void()> changed_;
  mutable std::mutex mutex_;
  std::string notice_;
  std::thread worker_;
};

} // namespace

std::unique_ptr<EstopControl> makeEstopControl(uint32_t domain, const std::string &enclave,
                                               std::function<void()> changed, std::string &error) {
  auto swarm = std::make_unique<morvik::dds::RemoteSwarm>(domain, morvik::dds::security::chosenEnclave(enclave));
  if (!swarm->error().empty()) {
    error = "emergency stop: " + swarm->error();
    return nullptr;
  }
  if (!swarm->estopError().empty()) {
    error = "emergency stop: " + swarm->estopError();
    return nullptr;
  }
  return std::make_unique<DdsEstopControl>(std::move(swarm), std::move(changed));
}

} // namespace morvik::top
