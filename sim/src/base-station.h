// The radio side of the base station: takes a command packet, passes each slot to its robot over
// the air, and gathers the reply packet, slot k from the robot of command slot k.
#pragma once

#include <bitset>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <unordered_map>

#include "command-slot.h"
#include "world.h"

namespace morvik::sim {

// The address of a command slot the host does not use.
inline constexpr std::uint16_t kUnusedSlotAddress = 0;

class BaseStation {
public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kMaxStep{100};
  static constexpr std::chrono::seconds kDefaultSleep{60};

  // One command packet of `length` bytes arrived at `now`. The world moves on by the time since the
  // previous packet (capped, so that a paused host does not make robots jump), then the robots act
  // on their slots and answer. A packet that is too short or lacks the header byte is not sent on.
  // A robot met for the first time joins this arena unless `livesElsewhere` says another arena
  // holds it: then this base station does not hear it. A slot for kUnusedSlotAddress only reaches
  // a robot made on purpose (placed, or set up by a control call).
  void command(const std::uint8_t *packet, int length, Clock::time_point now,
               const std::function<bool(std::uint16_t)> &livesElsewhere);
  // Copies up to `length` bytes of the reply to the last command packet; returns the count. The
  // reply is handed out once: asked again, every slot says no data (kind 0).
  int reply(std::uint8_t *out, int length);

  void setReplyLoss(double probability, std::uint32_t seed);
  void setAbsent(std::uint16_t address, bool absent) { absent_[address] = absent; }
  // One robot's own loss, drawn after the common one.
  void setRobotReplyLoss(std::uint16_t address, double probability);
  void setFixedStep(std::chrono::microseconds step) { fixedStep_ = step; }
  void setSleepDuration(std::chrono::microseconds d) { sleepDuration_ = d; }

  World &world() { return world_; }

private:
  // Whether the reply slot of `address` is lost on the way back.
  bool lost(std::uint16_t address);

  World world_;
  std::bitset<65536> absent_;
  double loss_ = 0.0;
  std::unordered_map<std::uint16_t, double> robotLoss_;
  std::mt19937 lossRng_{0};
  std::optional<Clock::time_point> lastCommand_;
  std::chrono::microseconds fixedStep_{0};
  std::chrono::microseconds sleepDuration_{kDefaultSleep};
  std::uint8_t reply_[kPacketSize] = {};
  bool replyPending_ = false;
};

} // namespace morvik::sim
