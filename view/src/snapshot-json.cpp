#include "snapshot-json.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace morvik::view {

namespace {

using Json = nlohmann::ordered_json; // keys in the documented order, easier to read by eye

// A tenth of a millimetre or degree is finer than any robot moves in 100 ms; the rest is noise.
Json tenths(const std::optional<double> &value) {
  return value ? Json(std::round(*value * 10.0) / 10.0) : Json(nullptr);
}

Json robotJson(const RobotSample &robot) {
  return Json{{"address", robot.address},
              {"x", tenths(robot.x)},
              {"y", tenths(robot.y)},
              {"heading", tenths(robot.heading)},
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
    json["arena_mm"] = std::lround(sample.arenaMm); // whole millimetres
  }
  json["base_station"] = sample.baseStation;
  Json robots = Json::array();
  for (const RobotSample &robot : sample.robots) {
    robots.push_back(robotJson(robot));
  }
  json["robots"] = std::move(robots);
  return json.dump();
}

} // namespace morvik::view
