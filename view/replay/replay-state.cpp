/*
 * Rebuilds the robot table of a recorded swarm. The steps must be applied in time order: each
 * exchange closes link windows that have ended, updates the rate and the station state, then
 * writes command and reply into the rows of its group, while timeouts and poses touch only their
 * own robots. A sample reads the table without changing it, so one state can be sampled at several
 * later moments. The state keeps a pointer to the registered list, which must outlive it and stay
 * in place.
 */
#include "replay-state.h"

#include <morvik-link.h>
#include <morvik-sim.h>

#include <algorithm>

#include "command-slot-decoder.h"
#include "morvik-lib/battery-percent.h"
#include "morvik-lib/reply-decoder.h"
#include "snapshot-protocol.h"

namespace morvik::view::replay {

namespace {

constexpr int64_t kRateWindowUs = 1'000'000;

// The range tests use the enumerators' order: whatever is at or below Proximity7 goes to
// proximity, so a new field placed before Proximity0 would give a bad index. Fields without a
// branch are dropped.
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
    : start_(startStamp), windows_(startStamp), registered_(registered) {}

void ReplayState::apply(const Step &step, const std::vector<int32_t> &registered, const recording::Pose *poses) {
  // Compares the lists' identity, not their contents: steps under the same registration pass the
  // same vector, which spares the search through the rows.
  if (registered_ != &registered) {
    // A new registration: the rows of robots it no longer names go, as the library forgets them.
    std::erase_if(robots_, [&](const auto &entry) {
      return std::find(registered.begin(), registered.end(), entry.first) == registered.end();
    });
  }
  registered_ = &registered;
  const auto known = [&](int32_t address) -> RobotRow * {
    // Poses and events of robots not registered are not shown: they make no row.
    return std::find(registered.begin(), registered.end(), address) == registered.end() ? nullptr
                                                                                       : &robots_[address];
  };
  switch (step.kind) {
  case StepKind::Exchange:
    break;
  case StepKind::CommandTimeout:
    if (RobotRow *row = known(step.timedOutAddress)) {
      row->timedOut = true;
      row->speed = {0, 0};
    }
    return;
  case StepKind::TruePoses:
  case StepKind::TrackedPoses: {
    const bool truth = step.kind == StepKind::TruePoses;
    (truth ? truePoses_ : trackedPoses_) = true;
    for (uint32_t n = 0; n < step.poses; ++n) {
      const recording::Pose &p = poses[step.firstPose + n];
      // The simulator names robots by the low 16 bits of their address.
      for (int32_t address : registered) {
        // address comes from registered itself, so known() cannot return null here.
        if (truth ? (address & 0xFFFF) == p.address : address == p.address) {
          (truth ? known(address)->truePose : known(address)->trackedPose) = p;
        }
      }
    }
    return;
  }
  }
  // Windows that ended before this exchange: each robot's share of its own exchanges with data.
  if (windows_.closeBefore(step.stamp) != 0) {
    // Has to run before this exchange is counted, as it belongs to the next window. A robot whose
    // window was not served keeps its last quality.
    for (auto &[address, row] : robots_) {
      if (row.window.served()) {
        row.linkQuality = row.window.quality();
      }
      row.window.reset();
    }
  }
  lastSecond_.push_back(step.stamp);
  // The front is the oldest stamp. At 5,000,000 everything up to and including 4,000,000 goes.
  while (!lastSecond_.empty() && lastSecond_.front() <= step.stamp - kRateWindowUs) {
    lastSecond_.pop_front();
  }
  station_.take(step.sendResult, step.receiveResult);

  for (int k = 0; k < MORVIK_ROBOTS_PER_PACKET; ++k) {
    // Groups follow the order of registration: group 0 has the first MORVIK_ROBOTS_PER_PACKET
    // robots, group 1 the next.
    const size_t index = static_cast<size_t>(MORVIK_ROBOTS_PER_PACKET * step.group + k);
    if (index >= registered.size()) {
      continue; // a slot of a partly filled group: nobody's
    }
    RobotRow &row = robots_[registered[index]];
    // A negative result leaves the row's colour, speed and sleep flag as they were, but the slot
    // below still counts as a reply or a miss.
    if (step.sendResult >= 0) {
      const recording::CommandSlot c = recording::commandSlot(step.command.data(), k);
      row.sleeping = (c.flagByte0 & MORVIK_FLAG0_SLEEP) != 0;
      if (!row.sleeping) { // the sleep form carries nothing else; the table keeps the rest
        row.rgb = {c.red, c.green, c.blue};
        row.speed = {c.leftSpeed, c.rightSpeed};
        // A speed written again drives it: the packets show only a speed other than 0.
        row.timedOut = row.timedOut && c.leftSpeed == 0 && c.rightSpeed == 0;
      }
    }
    const bool replied = (step.decodedSlots & (1u << k)) != 0;
    row.window.count(replied);
    if (!replied) {
      ++row.missedReplies;
      continue;
    }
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
  s.baseStation = station_.lost() ? MORVIK_BASE_STATION_LOST : MORVIK_BASE_STATION_OPEN;
  // Less than a second of recording cannot give a rate per second, so 0 is shown until then.
  const bool rateKnown = stamp - start_ >= kRateWindowUs;
  size_t recent = 0;
  // Counted anew because stamp may lie past the last exchange: with the last at 5.0 s and a sample
  // at 5.8 s, only those after 4.8 s count.
  for (int64_t t : lastSecond_) {
    recent += t > stamp - kRateWindowUs ? 1 : 0;
  }
  s.exchangesPerSecond = rateKnown ? static_cast<double>(recent) : 0.0;
  s.simulator = truePoses_;
  s.camera = !truePoses_ && trackedPoses_;
  if (truePoses_) {
    s.arenaMm = MORVIK_SIM_ARENA_SIZE_MM;
  }
  if (registered_ == nullptr) {
    return s;
  }
  s.registered = static_cast<int32_t>(registered_->size());
  for (int32_t address : *registered_) {
    RobotSample r;
    r.address = address;
    const auto found = robots_.find(address);
    // A registered robot that has no row yet is still listed, with the defaults of RobotRow: link
    // quality 100 and no reply age.
    const RobotRow row = found != robots_.end() ? found->second : RobotRow{};
    const std::optional<recording::Pose> &pose = truePoses_ ? row.truePose : row.trackedPose;
    if (truePoses_ || trackedPoses_) {
      if (pose) { // else not seen yet: no position, as live
        r.x = pose->xMm;
        r.y = pose->yMm;
        r.heading = pose->headingDeg;
      }
    } else {
      r.x = row.odomX;
      r.y = row.odomY;
      r.heading = row.odomTheta;
    }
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
    r.timedOut = row.timedOut;
    r.speed = row.speed;
    s.robots.push_back(r);
  }
  return s;
}

} // namespace morvik::view::replay
