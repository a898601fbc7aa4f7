#include "robot-sample.h"

#include <morvik-link.h>

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "true-poses.h"

namespace morvik::view {

namespace {

constexpr int kMaxRobots = 100;
constexpr int32_t kRobotsPerGroup = 4; // robots served by one exchange
constexpr int32_t kSleepBit = 0x08;    // flag byte 0: the sleep command being sent

int64_t monotonicMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// getRFQuality() counts a robot's missed replies against every exchange of its 5-second window,
// whichever packet group each served, so with G groups a robot that never answers still reads
// 100 - 100/G (67 % among twelve robots). A view that shows silent robots needs the share of the
// robot's own exchanges: the misses scaled by the number of groups.
double ownLinkQuality(double quality, int32_t groups) {
  const double own = 100.0 - (100.0 - quality) * (groups > 0 ? groups : 1);
  return std::clamp(own, 0.0, 100.0);
}

// Everything but the position, which depends on where the view runs.
bool readRobot(int32_t address, int32_t groups, RobotSample &out) {
  out.address = address;
  const double quality = getRFQuality(address);
  if (quality < 0) {
    return false; // unregistered since the address list was read
  }
  out.linkQuality = ownLinkQuality(quality, groups);
  out.rgb = {getRed(address), getGreen(address), getBlue(address)};
  getBatteryAdc(address); // refreshes the percentage
  out.batteryPercent = getBatteryPercent(address);
  getAllProximity(address, out.proximity.data());
  getAllGround(address, out.ground.data());
  out.flagsRx = getFlagRX(address);
  out.sleeping = (getFlagTX(address, 0) & kSleepBit) != 0;
  return true;
}

} // namespace

SwarmSample sampleSwarm() {
  SwarmSample sample;
  sample.timeUs = monotonicMicros();
  int32_t addresses[kMaxRobots];
  const int32_t count = getRobotAddresses(addresses, kMaxRobots);
  sample.simulator = truePosesAvailable();
  sample.baseStation = getBaseStationState();

  std::unordered_map<int32_t, TruePose> poses;
  if (sample.simulator) {
    sample.arenaMm = arenaGeometry().side;
    for (const TruePose &pose : truePoses()) {
      poses.emplace(pose.address, pose);
    }
  }

  const int32_t groups = (count + kRobotsPerGroup - 1) / kRobotsPerGroup;
  sample.robots.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count && i < kMaxRobots; ++i) {
    RobotSample robot;
    if (!readRobot(addresses[i], groups, robot)) {
      continue;
    }
    if (sample.simulator) {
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
