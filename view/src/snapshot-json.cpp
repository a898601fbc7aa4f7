#include "snapshot-json.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "robot-health.h"

namespace morvik::view {

namespace {

using Json = nlohmann::ordered_json; // keys in the documented order, easier to read by eye

// A tenth of a millimetre or degree is finer than any robot moves in 100 ms; the rest is noise.
Json tenths(const std::optional<double> &value) {
  return value ? Json(std::round(*value * 10.0) / 10.0) : Json(nullptr);
}

Json robotJson(const RobotSample &robot, RobotState state) {
  return Json{{"address", robot.address},
              {"state", stateName(state)},
              {"x", tenths(robot.x)},
              {"y", tenths(robot.y)},
              {"heading", tenths(robot.heading)},
              {"rgb", robot.rgb},
              {"battery_percent", robot.batteryPercent},
              {"charging", robot.charging},
              {"link_quality", robot.linkQuality},
              {"last_reply_age_ms", robot.lastReplyAgeMs ? Json(*robot.lastReplyAgeMs) : Json(nullptr)},
              {"missed_replies", robot.missedReplies},
              {"timed_out", robot.timedOut},
              {"speed", robot.speed},
              {"proximity", robot.proximity},
              {"ground", robot.ground},
              {"flags_rx", robot.flagsRx},
              {"sleeping", robot.sleeping}};
}

Json replayJson(const ReplayPosition &replay) {
  return Json{{"time_us", replay.timeUs},
              {"duration_us", replay.durationUs},
              {"playing", replay.playing},
              {"speed", replay.speed}};
}

} // namespace

std::string snapshotJson(const SwarmSample &sample) {
  Json json{{"time_us", sample.timeUs},
            {"mode", sample.mode},
            {"source", sample.simulator ? "sim" : sample.camera ? "camera" : "odometry"},
            // Whole millimetres; null where nobody knows the arena (the hardware's odometry).
            {"arena_mm", sample.arenaMm ? Json(std::lround(*sample.arenaMm)) : Json(nullptr)},
            {"base_station", sample.baseStation},
            // A tenth of an exchange per second is as fine as a one-second window can tell.
            {"exchanges_per_s", std::round(sample.exchangesPerSecond * 10.0) / 10.0},
            {"registered", sample.registered}};
  Json robots = Json::array();
  int answering = 0;
  for (const RobotSample &robot : sample.robots) {
    const RobotState state = judgeRobot(robot);
    answering += state != RobotState::Silent ? 1 : 0;
    robots.push_back(robotJson(robot, state));
  }
  json["answering"] = answering;
  if (sample.replay) {
    json["replay"] = replayJson(*sample.replay);
  }
  json["robots"] = std::move(robots);
  return json.dump();
}

} // namespace morvik::view
