#include "snapshot-json.h"

#include <nlohmann/json.hpp>

namespace morvik::view {

namespace {

using Json = nlohmann::ordered_json; // keys in the documented order, easier to read by eye

Json optionalNumber(const std::optional<double> &value) {
  return value ? Json(*value) : Json(nullptr);
}

Json robotJson(const RobotSample &robot) {
  return Json{{"address", robot.address},
              {"x", optionalNumber(robot.x)},
              {"y", optionalNumber(robot.y)},
              {"heading", optionalNumber(robot.heading)},
              {"rgb", robot.rgb},
              {"battery_percent", robot.batteryPercent},
              {"link_quality", robot.linkQuality},
              {"proximity", robot.proximity},
              {"ground", robot.ground},
              {"flags_rx", robot.flagsRx},
              {"sleeping", robot.sleeping}};
}

} // namespace

std::string snapshotJson(const SwarmSample &sample) {
  Json json{{"time_us", sample.timeUs}, {"source", sample.simulator ? "sim" : "odometry"}};
  if (sample.simulator) {
    json["arena_mm"] = sample.arenaMm;
  }
  Json robots = Json::array();
  for (const RobotSample &robot : sample.robots) {
    robots.push_back(robotJson(robot));
  }
  json["robots"] = std::move(robots);
  return json.dump();
}

} // namespace morvik::view
