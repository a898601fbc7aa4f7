#include "base-station.h"

#include <algorithm>
#include <cstring>

namespace morvik::sim {

void BaseStation::command(const std::uint8_t *packet, int length, Clock::time_point now,
                          const std::function<bool(std::uint16_t)> &livesElsewhere) {
  std::chrono::duration<double> step{0.0};
  if (fixedStep_.count() > 0) {
    // Bounded as real time is: a huge step would keep the arena (and its lock) busy for ages.
    step = std::min<std::chrono::microseconds>(fixedStep_, kMaxStep);
  } else if (lastCommand_) {
    step = std::min<Clock::duration>(now - *lastCommand_, kMaxStep);
  }
  lastCommand_ = now;
  world_.advance(step.count());

  std::memset(reply_, 0, sizeof reply_);
  replyPending_ = true;
  if (length < kCommandPacketMeaningful || packet[0] != kCommandPacketHeader) {
    return;
  }
  const double sleepSeconds = std::chrono::duration<double>(sleepDuration_).count();
  for (int k = 0; k < kSlotsPerPacket; ++k) {
    const CommandSlot slot = decodeCommandSlot(packet + 1 + k * kCommandSlotSize);
    const bool met = world_.find(slot.address) != nullptr;
    // The host fills the slots of groups it has no robot for with address 0: no robot 0 comes of
    // them unless one was made on purpose.
    if (absent_[slot.address] || (!met && (slot.address == kUnusedSlotAddress || livesElsewhere(slot.address)))) {
      continue;
    }
    Robot &robot = world_.contact(slot.address);
    applyCommand(robot, slot, sleepSeconds);
    if (robot.sleeping) {
      continue;
    }
    std::uint8_t *out = reply_ + k * kReplySlotSize;
    world_.reply(robot, out);
    // Lost on the way back: the robot has sent it, the base station never heard it.
    if (lost(slot.address)) {
      std::memset(out, 0, kReplySlotSize);
    }
  }
}

int BaseStation::reply(std::uint8_t *out, int length) {
  const int n = std::clamp(length, 0, kPacketSize);
  if (!replyPending_) {
    std::memset(reply_, 0, sizeof reply_);
  }
  std::memcpy(out, reply_, static_cast<std::size_t>(n));
  replyPending_ = false;
  return n;
}

bool BaseStation::lost(std::uint16_t address) {
  std::uniform_real_distribution<double> draw(0.0, 1.0);
  if (loss_ > 0.0 && draw(lossRng_) < loss_) {
    return true;
  }
  const auto own = robotLoss_.find(address);
  return own != robotLoss_.end() && draw(lossRng_) < own->second;
}

void BaseStation::setRobotReplyLoss(std::uint16_t address, double probability) {
  const double p = std::clamp(probability, 0.0, 1.0);
  if (p > 0.0) {
    robotLoss_[address] = p;
  } else {
    robotLoss_.erase(address);
  }
}

void BaseStation::setReplyLoss(double probability, std::uint32_t seed) {
  loss_ = std::clamp(probability, 0.0, 1.0);
  lossRng_.seed(seed);
}

} // namespace morvik::sim
