#include "snapshot-json.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "robot-health.h"
#include "snapshot-protocol.h"

namespace morvik::view {

namespace {

using Json = nlohmann::ordered_json; // keys in the documented order, easier to read by eye
namespace field = snapshot::field;

// A tenth of a millimetre or degree is finer than any robot moves in 100 ms; the rest is noise.
Json tenths(const std::optional<double> &value) {
  return value ? Json(std::round(*value * 10.0) / 10.0) : Json(nullptr);
}

Json robotJson(const RobotSample &robot, RobotState state) {
  return Json{{field::kAddress, robot.address},
              {field::kState, stateName(state)},
              {field::kX, tenths(robot.x)},
              {field::kY, tenths(robot.y)},
              {field::kHeading, tenths(robot.heading)},
              {field::kRgb, robot.rgb},
              {field::kBatteryPercent, robot.batteryPercent},
              {field::kCharging, robot.charging},
              {field::kLinkQuality, robot.linkQuality},
              {field::kLastReplyAgeMs, robot.lastReplyAgeMs ? Json(*robot.lastReplyAgeMs) : Json(nullptr)},
              {field::kMissedReplies, robot.missedReplies},
              {field::kTimedOut, robot.timedOut},
              {field::kSpeed, robot.speed},
              {field::kProximity, robot.proximity},
              {field::kGround, robot.ground},
              {field::kFlagsRx, robot.flagsRx},
              {field::kSleeping, robot.sleeping},
              {field::kPoseAgeMs, robot.poseAgeMs ? Json(*robot.poseAgeMs) : Json(nullptr)}};
}

Json replayJson(const ReplayPosition &replay) {
  return Json{{field::kReplayTimeUs, replay.timeUs},
              {field::kReplayDurationUs, replay.durationUs},
              {field::kReplayPlaying, replay.playing},
              {field::kReplaySpeed, replay.speed}};
}

} // namespace

std::string snapshotJson(const SwarmSample &sample) {
  Json json{{field::kTimeUs, sample.timeUs},
            {field::kMode, sample.mode},
            {field::kSource, sample.simulator ? snapshot::kSourceSimulator
                             : sample.camera  ? snapshot::kSourceCamera
                                              : snapshot::kSourceOdometry},
            // Where the positions come from: the overhead camera's tracker wins where it runs.
            {field::kPoseSource, sample.camera     ? snapshot::kSourceCamera
                                 : sample.simulator ? snapshot::kSourceSimulator
                                                    : snapshot::kSourceOdometry},
            // Whole millimetres; null where nobody knows the arena (the hardware's odometry).
            {field::kArenaMm, sample.arenaMm ? Json(std::lround(*sample.arenaMm)) : Json(nullptr)},
            {field::kBaseStation, sample.baseStation},
            // A tenth of an exchange per second is as fine as a one-second window can tell.
            {field::kExchangesPerS, std::round(sample.exchangesPerSecond * 10.0) / 10.0},
            {field::kRegistered, sample.registered}};
  Json robots = Json::array();
  int answering = 0;
  for (const RobotSample &robot : sample.robots) {
    const RobotState state = judgeRobot(robot);
    answering += state != RobotState::Silent ? 1 : 0;
    robots.push_back(robotJson(robot, state));
  }
  json[field::kAnswering] = answering;
  if (sample.replay) {
    json[field::kReplay] = replayJson(*sample.replay);
  }
  json[field::kRobots] = std::move(robots);
  return json.dump();
}

} // namespace morvik::view
