#include "live-source.h"

#include <morvik-link.h>

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "camera-poses.h"
#include "snapshot-protocol.h"
#include "true-poses.h"

namespace morvik::view {

namespace {

constexpr int64_t kRateWindowUs = 1'000'000; // exchanges per second over the last second

int64_t monotonicMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Everything but the position, which depends on where the view runs.
bool readRobot(int32_t address, RobotSample &out) {
  out.address = address;
  const double quality = getRFQuality(address);
  if (quality < 0) {
    return false; // unregistered since the address list was read
  }
  out.linkQuality = quality; // the share of the robot's own exchanges that brought data
  out.rgb = {getRed(address), getGreen(address), getBlue(address)};
  getBatteryAdc(address); // refreshes the percentage
  out.batteryPercent = getBatteryPercent(address);
  getAllProximity(address, out.proximity.data());
  getAllGround(address, out.ground.data());
  out.flagsRx = getFlagRX(address);
  out.sleeping = (getFlagTX(address, 0) & MORVIK_FLAG0_SLEEP) != 0;
  out.charging = robotIsCharging(address) != 0;
  const int64_t age = getLastReplyAgeMs(address);
  if (age >= 0) {
    out.lastReplyAgeMs = age;
  }
  out.missedReplies = std::max(getMissedReplies(address), 0);
  out.timedOut = commandTimedOut(address) != 0;
  out.speed = {getLeftSpeed(address), getRightSpeed(address)};
  return true;
}

} // namespace

double LiveSource::exchangeRate(int64_t nowUs) {
  exchanges_.emplace_back(nowUs, getExchangeCount());
  while (exchanges_.size() > 2 && nowUs - exchanges_[1].first >= kRateWindowUs) {
    exchanges_.pop_front();
  }
  const auto &[thenUs, thenCount] = exchanges_.front();
  const uint64_t count = exchanges_.back().second;
  if (nowUs <= thenUs || count < thenCount) {
    return 0; // the first sample, or a count that went back (the library was reloaded)
  }
  return static_cast<double>(count - thenCount) * 1e6 / static_cast<double>(nowUs - thenUs);
}

SwarmSample LiveSource::sample() {
  SwarmSample sample;
  sample.timeUs = monotonicMicros();
  sample.mode = snapshot::kModeLive;
  int32_t addresses[MORVIK_MAX_ROBOTS];
  const int32_t count = std::clamp(getRobotAddresses(addresses, MORVIK_MAX_ROBOTS), 0, MORVIK_MAX_ROBOTS);
  sample.registered = count;
  sample.simulator = truePosesAvailable();
  sample.camera = cameraPosesAvailable();
  sample.baseStation = getBaseStationState();
  sample.exchangesPerSecond = exchangeRate(sample.timeUs);

  std::unordered_map<int32_t, TruePose> poses;
  if (sample.simulator) {
    sample.arenaMm = arenaGeometry().side;
    for (const TruePose &pose : truePoses()) {
      poses.emplace(pose.address, pose);
    }
  }

  sample.robots.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    RobotSample robot;
    if (!readRobot(addresses[i], robot)) {
      continue;
    }
    if (sample.camera) {
      // The tracker's table names robots by their full address, as the config does.
      if (const std::optional<CameraPose> pose = cameraPose(addresses[i])) {
        robot.x = pose->x;
        robot.y = pose->y;
        robot.heading = pose->headingDeg;
        robot.poseAgeMs = pose->ageUs / 1000;
      }
    } else if (sample.simulator) {
      // Only the low 16 bits travel, so that is how the simulator knows the robot.
      const auto found = poses.find(addresses[i] & 0xFFFF);
      if (found != poses.end()) {
        robot.x = found->second.x;
        robot.y = found->second.y;
        robot.heading = found->second.headingDeg;
        robot.sleeping = found->second.sleeping;
      }
    } else {
      robot.x = getOdomXpos(addresses[i]);
      robot.y = getOdomYpos(addresses[i]);
      robot.heading = getOdomTheta(addresses[i]);
    }
    sample.robots.push_back(robot);
  }
  return sample;
}

} // namespace morvik::view
