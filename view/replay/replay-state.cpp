#include "replay-state.h"

#include <morvik-link.h>

#include "command-slot.h"
#include "morvik-lib/battery-percent.h"
#include "morvik-lib/reply-decoder.h"
#include "snapshot-protocol.h"

namespace morvik::view::replay {

namespace {

constexpr int64_t kWindowUs = 5'000'000; // the library's link-quality window
constexpr int64_t kRateWindowUs = 1'000'000;
constexpr int32_t kNoDevice = -4; // LIBUSB_ERROR_NO_DEVICE

void store(RobotRow &row, ReplyField field, int32_t value) {
  const int f = static_cast<int>(field);
  if (field <= ReplyField::Proximity7) {
    row.proximity[static_cast<size_t>(f - static_cast<int>(ReplyField::Proximity0))] = value;
  } else if (field >= ReplyField::Ground0 && field <= ReplyField::Ground3) {
    row.ground[static_cast<size_t>(f - static_cast<int>(ReplyField::Ground0))] = value;
  } else if (field == ReplyField::BatteryAdc) {
    row.batteryAdc = static_cast<uint32_t>(value);
  } else if (field == ReplyField::FlagRX) {
    row.flagsRx = value;
  } else if (field == ReplyField::OdomXpos) {
    row.odomX = value;
  } else if (field == ReplyField::OdomYpos) {
    row.odomY = value;
  } else if (field == ReplyField::OdomTheta) {
    row.odomTheta = value;
  }
}

} // namespace

ReplayState::ReplayState(int64_t startStamp, const std::vector<int32_t> *registered)
    : start_(startStamp), windowEnd_(startStamp + kWindowUs), registered_(registered) {}

void ReplayState::apply(const Step &step, const std::vector<int32_t> &registered) {
  registered_ = &registered;
  // Windows that ended before this exchange: each robot's share of its own exchanges with data.
  if (step.stamp >= windowEnd_) {
    for (auto &[address, row] : robots_) {
      if (row.windowExchanges > 0) {
        row.linkQuality = 100.0 * row.windowReplies / row.windowExchanges;
      }
      row.windowExchanges = row.windowReplies = 0;
    }
    windowEnd_ = start_ + ((step.stamp - start_) / kWindowUs + 1) * kWindowUs;
  }
  lastSecond_.push_back(step.stamp);
  while (!lastSecond_.empty() && lastSecond_.front() <= step.stamp - kRateWindowUs) {
    lastSecond_.pop_front();
  }
  lost_ = step.sendResult == kNoDevice || step.receiveResult == kNoDevice;

  for (int k = 0; k < MORVIK_ROBOTS_PER_PACKET; ++k) {
    const size_t index = static_cast<size_t>(MORVIK_ROBOTS_PER_PACKET * step.group + k);
    if (index >= registered.size()) {
      continue; // a slot of a partly filled group: nobody's
    }
    RobotRow &row = robots_[registered[index]];
    if (step.sendResult >= 0) {
      const recording::CommandSlot c = recording::commandSlot(step.command.data(), k);
      row.sleeping = (c.flagByte0 & MORVIK_FLAG0_SLEEP) != 0;
      if (!row.sleeping) { // the sleep form carries nothing else; the table keeps the rest
        row.rgb = {c.red, c.green, c.blue};
        row.speed = {c.leftSpeed, c.rightSpeed};
      }
    }
    ++row.windowExchanges;
    if ((step.decodedSlots & (1u << k)) == 0) {
      ++row.missedReplies;
      continue;
    }
    ++row.windowReplies;
    row.missedReplies = 0;
    row.lastReplyStamp = step.stamp;
    decodeReplyFields(step.reply.data() + kReplySlotSize * k,
                      [&row](ReplyField field, int32_t value) { store(row, field, value); });
  }
}

SwarmSample ReplayState::sample(int64_t stamp) const {
  SwarmSample s;
  s.timeUs = stamp;
  s.mode = snapshot::kModeReplay;
  s.baseStation = lost_ ? MORVIK_BASE_STATION_LOST : MORVIK_BASE_STATION_OPEN;
  const bool rateKnown = stamp - start_ >= kRateWindowUs;
  size_t recent = 0;
  for (int64_t t : lastSecond_) {
    recent += t > stamp - kRateWindowUs ? 1 : 0;
  }
  s.exchangesPerSecond = rateKnown ? static_cast<double>(recent) : 0.0;
  if (registered_ == nullptr) {
    return s;
  }
  s.registered = static_cast<int32_t>(registered_->size());
  for (int32_t address : *registered_) {
    RobotSample r;
    r.address = address;
    const auto found = robots_.find(address);
    const RobotRow row = found != robots_.end() ? found->second : RobotRow{};
    r.x = row.odomX;
    r.y = row.odomY;
    r.heading = row.odomTheta;
    r.rgb = row.rgb;
    r.batteryPercent = batteryPercentFromAdc(row.batteryAdc);
    r.linkQuality = row.linkQuality;
    r.proximity = row.proximity;
    r.ground = row.ground;
    r.flagsRx = row.flagsRx;
    r.sleeping = row.sleeping;
    r.charging = (row.flagsRx & MORVIK_STATUS_CHARGING) != 0;
    if (row.lastReplyStamp) {
      r.lastReplyAgeMs = (stamp - *row.lastReplyStamp) / 1000;
    }
    r.missedReplies = row.missedReplies;
    r.timedOut = false; // the command timeout is not in the recording
    r.speed = row.speed;
    s.robots.push_back(r);
  }
  return s;
}

} // namespace morvik::view::replay
