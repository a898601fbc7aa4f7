#include "dds-source.h"

#include <morvik-link.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <tuple>

#include "enclave.h"
#include "remote-swarm.h"
#include "snapshot-protocol.h"

namespace morvik::view {

namespace {

constexpr uint8_t kSleepBit = 0x08; // command flag byte 0

int64_t monotonicMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

RobotSample toSample(const morvik::dds::RemoteRobot &robot, int32_t address, int64_t nowUs) {
  const auto &s = robot.state;
  RobotSample out;
  out.address = address;
  if (!robot.seen) {
    return out; // known by name only: no position, never heard (the page shows it silent)
  }
  // Odometry, as the view shows it for robots on the hardware.
  out.x = s.odom_x;
  out.y = s.odom_y;
  out.heading = s.odom_theta;
  out.rgb = {s.red, s.green, s.blue};
  out.batteryPercent = s.battery_percent;
  out.linkQuality = s.link_quality;
  std::copy(std::begin(s.proximity), std::end(s.proximity), out.proximity.begin());
  std::copy(std::begin(s.ground), std::end(s.ground), out.ground.begin());
  out.flagsRx = s.flags_rx;
  out.sleeping = (s.flags_tx[0] & kSleepBit) != 0;
  out.charging = s.charging;
  out.missedReplies = std::max(s.missed_replies, 0);
  out.timedOut = s.timed_out;
  out.speed = {s.left_speed, s.right_speed};
  // The age as the bridge saw it, plus how old its sample is here: a robot whose bridge stopped
  // publishing (killed, cut off) grows silent instead of looking fresh for ever.
  if (const int64_t age = morvik::dds::replyAgeMs(robot, nowUs); age >= 0) {
    out.lastReplyAgeMs = age;
  }
  if (!robot.online) {
    out.lastReplyAgeMs.reset(); // its bridge is gone: nothing is known of it now
  }
  return out;
}

} // namespace

DdsSource::DdsSource(uint32_t domain, std::vector<int32_t> addresses, const std::string &security)
    : swarm_(std::make_unique<morvik::dds::RemoteSwarm>(domain, morvik::dds::security::chosenEnclave(security))),
      addresses_(std::move(addresses)) {
  error_ = swarm_->error();
  for (int32_t a : addresses_) {
    if (error_.empty() && !swarm_->addRobot(a)) {
      error_ = swarm_->error();
    }
  }
}

DdsSource::~DdsSource() = default;

const std::string &DdsSource::configuration() const {
  return swarm_->configuration();
}

SwarmSample DdsSource::sample() {
  SwarmSample sample;
  sample.timeUs = monotonicMicros();
  sample.mode = snapshot::kModeDds;
  sample.simulator = false;

  auto stations = swarm_->baseStations();
  // Bridge by bridge, in an order that stays put while they come and go.
  std::sort(stations.begin(), stations.end(), [](const auto &a, const auto &b) {
    return std::tie(a.host, a.portPath, a.processId) < std::tie(b.host, b.portPath, b.processId);
  });
  int32_t worst = stations.empty() ? MORVIK_BASE_STATION_NOT_OPENED : MORVIK_BASE_STATION_OPEN;
  for (const auto &station : stations) {
    sample.exchangesPerSecond += station.exchangesPerS;
    // Open is best; lost is worse than never opened.
    if (station.state == MORVIK_BASE_STATION_LOST ||
        (station.state == MORVIK_BASE_STATION_NOT_OPENED && worst == MORVIK_BASE_STATION_OPEN)) {
      worst = station.state;
    }
  }
  sample.baseStation = worst;

  std::vector<int32_t> shown = addresses_;
  if (shown.empty()) {
    std::set<int32_t> seen;
    for (const auto &station : stations) {
      for (int32_t a : station.robots) {
        if (seen.insert(a).second) {
          shown.push_back(a);
          swarm_->addRobot(a); // nothing when it is there already
        }
      }
    }
  }
  sample.registered = static_cast<int32_t>(shown.size());
  for (int32_t a : shown) {
    morvik::dds::RemoteRobot robot;
    swarm_->robot(a, robot);
    sample.robots.push_back(toSample(robot, a, sample.timeUs));
  }
  return sample;
}

} // namespace morvik::view
