// Hostile clients of the live view for the bench, each on threads of its own: request bodies
// pushed regardless, heads trickled a byte at a time, floods of idle connections, requests sent back
// to back and requests naming a foreign host. They run until the object is destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace morvik::bench {

class ViewAttackers {
public:
  explicit ViewAttackers(uint16_t port);
  ~ViewAttackers(); // stops every attacker and closes its connections
  ViewAttackers(const ViewAttackers &) = delete;
  ViewAttackers &operator=(const ViewAttackers &) = delete;

  // Requests the attackers sent that the server answered (any status) and bytes they pushed.
  uint64_t answered() const { return answered_; }
  uint64_t bytesPushed() const { return pushed_; }

private:
  void pushBodies();
  void trickleHeads();
  void floodIdle();
  void pipeline();

  uint16_t port_;
  std::atomic<bool> done_{false};
  std::atomic<uint64_t> answered_{0};
  std::atomic<uint64_t> pushed_{0};
  std::vector<std::thread> threads_;
};

} // namespace morvik::bench
