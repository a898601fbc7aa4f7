/*
 * Turns JSON text into a Config checked as a whole, or into one line of error. parse() takes the
 * dictionary first, because its size bounds the marker ids, then the corners and the robots, and
 * last a check of the corner heights against the robots' height. The small readers above it throw
 * a Refusal at the first fault and parseConfig() catches it, so a half-filled Config never gets
 * out.
 */
#include "config.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "marker-detector.h"

namespace morvik::track {

namespace {

using nlohmann::json;

// Not derived from std::exception, so it needs its own catch clause, which parseConfig() has.
struct Refusal {
  std::string line;
};

// where is the tail of the message: empty at the root, or with a leading space, as in " in
// corners[2]". The result refers into object, so object must outlive it.
const json &field(const json &object, const char *name, const std::string &where) {
  const auto it = object.find(name);
  if (it == object.end()) {
    throw Refusal{"missing field \"" + std::string(name) + "\"" + where};
  }
  return *it;
}

double number(const json &object, const char *name, const std::string &where) {
  const json &value = field(object, name, where);
  if (!value.is_number() || !std::isfinite(value.get<double>())) {
    throw Refusal{"field \"" + std::string(name) + "\"" + where + " is not a number"};
  }
  return value.get<double>();
}

double positive(const json &object, const char *name, const std::string &where) {
  const double value = number(object, name, where);
  if (value <= 0.0) {
    throw Refusal{"field \"" + std::string(name) + "\"" + where + " must be more than 0"};
  }
  return value;
}

// A value written as 5.0 is refused, since JSON keeps it as a floating-point number.
int64_t integer(const json &object, const char *name, const std::string &where) {
  const json &value = field(object, name, where);
  if (!value.is_number_integer()) {
    throw Refusal{"field \"" + std::string(name) + "\"" + where + " is not a whole number"};
  }
  return value.get<int64_t>();
}

const json &list(const json &object, const char *name) {
  const json &value = field(object, name, "");
  if (!value.is_array()) {
    throw Refusal{"field \"" + std::string(name) + "\" is not a list"};
  }
  return value;
}

int markerId(const json &object, const std::string &where, int dictionarySize) {
  const int64_t id = integer(object, "marker", where);
  // The range is checked on the 64-bit value, before the cast, so a huge id cannot wrap round into
  // a valid one. A dictionary of 50 markers takes 0 to 49.
  if (id < 0 || id >= dictionarySize) {
    throw Refusal{"marker " + std::to_string(id) + where + " is not in the dictionary (0.." +
                  std::to_string(dictionarySize - 1) + ")"};
  }
  return static_cast<int>(id);
}

Config parse(const json &root) {
  if (!root.is_object()) {
    throw Refusal{"the config is not a JSON object"};
  }
  Config config;
  const json &dictionary = field(root, "dictionary", "");
  if (!dictionary.is_string()) {
    throw Refusal{"field \"dictionary\" is not a text"};
  }
  config.dictionary = dictionary.get<std::string>();
  const std::optional<int> id = dictionaryByName(config.dictionary);
  if (!id) {
    throw Refusal{"unknown dictionary \"" + config.dictionary + "\""};
  }
  config.dictionaryId = *id;
  const int size = dictionarySize(*id);
  config.robotMarkerMm = positive(root, "robot_marker_mm", "");
  config.robotTopMm = number(root, "robot_top_mm", "");
  // Only a missing field gives the default of 250 mm/s: an explicit 0 is refused, not read as "no
  // limit".
  config.maxSpeedMmPerS = root.contains("max_speed_mm_s") ? positive(root, "max_speed_mm_s", "") : 250.0;

  std::map<int, std::string> owners; // marker id -> who has it, for the refusal
  const json &corners = list(root, "corners");
  for (size_t i = 0; i < corners.size(); ++i) {
    const std::string where = " in corners[" + std::to_string(i) + "]";
    if (!corners[i].is_object()) {
      throw Refusal{"corners[" + std::to_string(i) + "] is not an object"};
    }
    // Braced initialisers run from left to right, so with several bad fields the leftmost one here
    // is reported.
    CornerMarker c{markerId(corners[i], where, size), number(corners[i], "x_mm", where),
                   number(corners[i], "y_mm", where), positive(corners[i], "size_mm", where),
                   number(corners[i], "height_mm", where)};
    const std::string me = "corners[" + std::to_string(i) + "]";
    if (const auto it = owners.find(c.marker); it != owners.end()) {
      throw Refusal{"marker " + std::to_string(c.marker) + " is both " + it->second + "'s and " + me + "'s"};
    }
    owners[c.marker] = me;
    config.corners.push_back(c);
  }
  // ArenaPlane::fromCorners() gives no plane from fewer than two corners, so such a config could
  // never yield a pose.
  if (config.corners.size() < 2) {
    throw Refusal{"\"corners\" needs at least two corner markers"};
  }

  std::set<int32_t> addresses;
  const json &robots = list(root, "robots");
  for (size_t i = 0; i < robots.size(); ++i) {
    const std::string where = " in robots[" + std::to_string(i) + "]";
    if (!robots[i].is_object()) {
      throw Refusal{"robots[" + std::to_string(i) + "] is not an object"};
    }
    const int marker = markerId(robots[i], where, size);
    const int64_t address = integer(robots[i], "address", where);
    if (address < 0 || address > 0xFFFF) {
      throw Refusal{"address " + std::to_string(address) + where + " is not a radio address (0..65535)"};
    }
    const double offset = robots[i].contains("heading_offset_deg") ? number(robots[i], "heading_offset_deg", where) : 0.0;
    const std::string me = "robots[" + std::to_string(i) + "]";
    // owners already holds the corners, so this catches a robot sharing a marker with a corner as
    // well as with another robot. FrameTracker relies on it: it looks a marker up as a corner
    // first, and its map keeps one robot per marker.
    if (const auto it = owners.find(marker); it != owners.end()) {
      throw Refusal{"marker " + std::to_string(marker) + " is both " + it->second + "'s and " + me + "'s"};
    }
    // FrameTracker::pose() stops at the first robot with the address, so a second one would never
    // be found.
    if (!addresses.insert(static_cast<int32_t>(address)).second) {
      throw Refusal{"address " + std::to_string(address) + " is in robots twice"};
    }
    owners[marker] = me;
    config.robots.push_back({marker, static_cast<int32_t>(address), offset});
  }

  // One plane of corners off the robots' height leaves the parallax of the tops unknown.
  std::set<double> heights;
  for (const CornerMarker &c : config.corners) {
    heights.insert(c.heightMm);
  }
  // With robot_top_mm at 80, corners all at 0 are refused, while all at 80, or some at 0 and some
  // at 80, pass. The comparison is exact, as in ArenaPlane::fromCorners(), which uses the direct
  // homography only when the heights are equal.
  if (heights.size() == 1 && *heights.begin() != config.robotTopMm) {
    char height[32];
    std::snprintf(height, sizeof height, "%g", *heights.begin());
    throw Refusal{"the corner markers all lie at " + std::string(height) +
                  " mm, not at robot_top_mm: put them at the robots' height or at two heights"};
  }
  return config;
}

} // namespace

// error is written on refusal only; on success it keeps what the caller had in it.
std::optional<Config> parseConfig(const std::string &text, std::string &error) {
  try {
    return parse(json::parse(text));
  } catch (const Refusal &refusal) {
    error = refusal.line;
  } catch (const json::exception &e) {
    error = std::string("not JSON: ") + e.what();
  }
  return std::nullopt;
}

} // namespace morvik::track
