/*
 * Turns the JSON text of one snapshot into a Snapshot without building the document.
 * parseSnapshot() lets the parser call SnapshotReader once per token; a stack of frames tells the
 * reader which object or list it is in, and each wanted value is kept as raw JSON in a numbered
 * slot. When a robot's object closes, readRobot() converts its slots into a RobotRow; the top and
 * replay fields are converted in finish(), after the whole text has been read. Conversion is
 * lenient about wrong types, whereas faults in the document's shape or a robot's address are
 * remembered during parsing and refuse the snapshot in finish().
 */
#include "snapshot.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <array>
#include <optional>
#include <string_view>
#include <vector>
#include <cmath>
#include <limits>

#include "snapshot-protocol.h"

namespace morvik::top {

namespace {

using Json = nlohmann::json;
namespace field = snapshot::field;

// The fields the screen uses, one slot per name; a slot is empty when the field was not sent.
enum RobotField : size_t { kAddress, kState, kLinkQuality, kLastReplyAge, kMissed, kBattery, kCharging, kSpeed,
                           kProximity, kTimedOut, kX, kY, kHeading, kRobotFields };
// The last enumerator counts the slots, 7 here. It sizes the arrays and is also what slotOf()
// answers for a name the table lacks.
enum TopField : size_t { kTimeUs, kSource, kMode, kBaseStation, kExchangesPerS, kRegistered, kAnswering, kTopFields };
enum ReplayField : size_t { kReplayTimeUs, kDurationUs, kPlaying, kReplaySpeed, kReplayFields };

// In the order of the slots above; the names are the snapshot header's.
constexpr std::array<std::string_view, kRobotFields> kRobotNames = {
    field::kAddress,       field::kState,    field::kLinkQuality, field::kLastReplyAgeMs, field::kMissedReplies,
    field::kBatteryPercent, field::kCharging, field::kSpeed,      field::kProximity,      field::kTimedOut,
    field::kX,             field::kY,        field::kHeading};
// A new field takes an enumerator and a name at the same position. Two swapped names would still
// compile, and file each value under the other's slot.
constexpr std::array<std::string_view, kTopFields> kTopNames = {
    field::kTimeUs,     field::kSource,  field::kMode,     field::kBaseStation,
    field::kExchangesPerS, field::kRegistered, field::kAnswering};
constexpr std::array<std::string_view, kReplayFields> kReplayNames = {
    field::kReplayTimeUs, field::kReplayDurationUs, field::kReplayPlaying, field::kReplaySpeed};

// Linear search; an unlisted name gives N, which the `slot <` tests in store() then drop.
template <size_t N> size_t slotOf(const std::array<std::string_view, N> &names, std::string_view key) {
  for (size_t i = 0; i < N; ++i) {
    if (names[i] == key) {
      return i;
    }
  }
  return N;
}

// The optional separates a field that was not sent (empty) from one sent as null (holds a null
// Json). readRobot() needs the difference for the age of the last reply.
template <size_t N> using Fields = std::array<std::optional<Json>, N>;

// The pointer looks into `fields`, so it holds only until that slot is written again. The
// converters below take null to mean the field was not sent.
template <size_t N> const Json *member(const Fields<N> &fields, size_t slot) {
  return fields[slot] ? &*fields[slot] : nullptr;
}

std::optional<double> number(const Json *value) {
  if (value == nullptr || !value->is_number()) {
    return std::nullopt;
  }
  const double d = value->get<double>();
  return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

// A whole number in range; a fraction is rounded (a view may send 12.0).
template <typename Int> std::optional<Int> integer(const Json *value) {
  if (value == nullptr) {
    return std::nullopt;
  }
  if (value->is_number_integer()) {
    // Unsigned values are compared as uint64_t, so that one above the int64_t maximum is refused
    // instead of turning negative. For int32_t, 3000000000 is over 2147483647 and gives empty.
    if (value->is_number_unsigned()) {
      const auto u = value->get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<Int>::max())) {
        return std::nullopt;
      }
      return static_cast<Int>(u);
    }
    const auto i = value->get<int64_t>();
    if (i < std::numeric_limits<Int>::min() || i > std::numeric_limits<Int>::max()) {
      return std::nullopt;
    }
    return static_cast<Int>(i);
  }
  if (value->is_number_float()) {
    // Rounding comes before the range test: as int32_t, 2147483647.4 becomes 2147483647 and fits,
    // while 2147483647.6 becomes 2147483648 and is refused. Halves go away from zero, so 12.5
    // reads as 13.
    const double d = std::round(value->get<double>());
    if (!std::isfinite(d) || d < static_cast<double>(std::numeric_limits<Int>::min()) ||
        d > static_cast<double>(std::numeric_limits<Int>::max())) {
      return std::nullopt;
    }
    return static_cast<Int>(d);
  }
  return std::nullopt;
}

// Only a JSON true counts: a missing field, null, 1 or "true" all read as false.
bool flag(const Json *value) {
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

std::string text(const Json *value) {
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// Both wheels or neither: [120, "x"] leaves the speed empty, as does a list of one or three
// values.
void readSpeed(const Json *speed, RobotRow &row) {
  if (speed == nullptr || !speed->is_array() || speed->size() != 2) {
    return;
  }
  const auto left = integer<int32_t>(&(*speed)[0]);
  const auto right = integer<int32_t>(&(*speed)[1]);
  if (left && right) {
    row.speed = std::array<int32_t, 2>{*left, *right};
  }
}

void readProximity(const Json *proximity, RobotRow &row) {
  if (proximity == nullptr || !proximity->is_array()) {
    return;
  }
  for (const Json &reading : *proximity) {
    const auto value = integer<int32_t>(&reading);
    if (!value) {
      // Readings before the bad one were already pushed, so they go too. proximityMax is still
      // empty here, because it is set only after the loop has accepted the whole list.
      row.proximity.clear();
      return; // one unreadable reading makes the highest one unknown
    }
    row.proximity.push_back(*value);
  }
  if (!row.proximity.empty()) {
    row.proximityMax = *std::max_element(row.proximity.begin(), row.proximity.end());
  }
}

// Expects a fresh `row`: fields that cannot be read are mostly left at their defaults. The address
// is the one field whose absence fails the robot; `index` only serves the error text.
bool readRobot(const Fields<kRobotFields> &robot, size_t index, RobotRow &row, std::string &error) {
  const auto address = integer<int32_t>(member(robot, kAddress));
  if (!address) {
    error = "robot " + std::to_string(index) + " has no address";
    return false;
  }
  row.address = *address;
  row.stateWord = text(member(robot, kState));
  row.state = stateFromWord(row.stateWord);
  row.linkQuality = number(member(robot, kLinkQuality));
  if (const Json *age = member(robot, kLastReplyAge)) {
    // Null and a number both say that the view reports the age; a missing field or a string does
    // not. With null the age stays empty while this is true, so the battery and proximity are
    // dropped below; with no field at all they are kept.
    row.lastReplyKnown = age->is_null() || age->is_number();
    row.lastReplyAgeMs = integer<int64_t>(age);
    if (row.lastReplyAgeMs && *row.lastReplyAgeMs < 0) {
      row.lastReplyAgeMs.reset(); // the getters' "never" leaking through as -1
    }
  }
  row.missedReplies = integer<int32_t>(member(robot, kMissed));
  row.batteryPercent = integer<int32_t>(member(robot, kBattery));
  row.charging = flag(member(robot, kCharging));
  readSpeed(member(robot, kSpeed), row);
  readProximity(member(robot, kProximity), row);
  row.timedOut = flag(member(robot, kTimedOut));
  if (row.lastReplyKnown && !row.lastReplyAgeMs) {
    // Never answered: the zeros the getters give for it are no readings (a battery at 0 % would
    // send someone to a charger for a robot that is merely out of range).
    row.batteryPercent.reset();
    row.proximity.clear();
    row.proximityMax.reset();
  }
  row.x = number(member(robot, kX));
  row.y = number(member(robot, kY));
  row.heading = number(member(robot, kHeading));
  return true;
}

// Reads the text as it is lexed, keeping only the fields above: no document is built, so a
// snapshot of 100 robots costs no allocation per field. A value of another shape than a field
// expects is kept as an empty one of its kind (and then read as unusable, as any wrong type).
class SnapshotReader : public nlohmann::json_sax<Json> {
public:
  bool null() override { return scalar(Json(nullptr)); }
  bool boolean(bool value) override { return scalar(Json(value)); }
  bool number_integer(number_integer_t value) override { return scalar(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(Json(value)); }
  bool number_float(number_float_t value, const string_t &) override { return scalar(Json(value)); }
  bool string(string_t &value) override { return scalar(Json(std::move(value))); }
  // JSON text has no binary values, but the parser's interface requires the method.
  bool binary(binary_t &) override { return scalar(Json(nullptr)); }

  // Notes where the value that follows belongs. A key occurs only inside an object, whose frame is
  // already pushed, so frames_ is not empty here.
  bool key(string_t &name) override {
    Frame &frame = frames_.back();
    switch (frame.kind) {
    case Kind::Top:
      frame.slot = name == field::kRobots   ? kRobotsSlot
                   : name == field::kReplay ? kReplaySlot
                                            : slotOf(kTopNames, name);
      if (frame.slot == kRobotsSlot) {
        // The last "robots" is the one read.
        robotsList_ = false;
        // Rows and errors of an earlier "robots" go together, and the numbering restarts, so that
        // a fault in a replaced list does not refuse the snapshot.
        robots_.clear();
        robotError_.clear();
        robotIndex_ = 0;
      } else if (frame.slot == kReplaySlot) {
        // A later "replay" of another shape, such as null, thus leaves no replay position at all.
        replay_.reset();
      }
      break;
    case Kind::Robot:
      frame.slot = slotOf(kRobotNames, name);
      break;
    case Kind::Replay:
      frame.slot = slotOf(kReplayNames, name);
      break;
    default:
      break;
    }
    return true;
  }

  // The second argument is only what the value would be inside a fitting parent; nested() decides
  // the frame's real kind.
  bool start_object(std::size_t) override { return nested(Json::object(), Kind::Robot); }
  bool start_array(std::size_t) override { return nested(Json::array(), Kind::Values); }

  bool end_object() override { return end(); }
  bool end_array() override { return end(); }

  // Returning false stops the parser. Text left over after the closing brace also ends up here.
  bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override {
    failed_ = true;
    return false;
  }

  // The checks run from the coarsest fault to the finest, so the text 5 is reported as not an
  // object rather than as lacking robots. `out` is written only on success. The rows are moved
  // out, so a reader serves one document.
  bool finish(Snapshot &out, std::string &error) {
    if (failed_) {
      error = "not JSON";
      return false;
    }
    if (!object_) {
      error = "not a JSON object";
      return false;
    }
    if (!robotsList_) {
      error = "no \"robots\" list";
      return false;
    }
    if (!robotError_.empty()) {
      error = robotError_;
      return false;
    }
    Snapshot snapshot;
    snapshot.timeUs = integer<int64_t>(member(top_, kTimeUs)).value_or(0);
    snapshot.source = text(member(top_, kSource));
    // An empty or missing mode keeps the default that Snapshot gives it.
    if (const std::string mode = text(member(top_, kMode)); !mode.empty()) {
      snapshot.mode = mode;
    }
    snapshot.baseStation = integer<int32_t>(member(top_, kBaseStation));
    snapshot.exchangesPerS = number(member(top_, kExchangesPerS));
    snapshot.registered = integer<int32_t>(member(top_, kRegistered));
    snapshot.answering = integer<int32_t>(member(top_, kAnswering));
    if (replay_) {
      ReplayPosition position;
      position.timeUs = integer<int64_t>(member(*replay_, kReplayTimeUs)).value_or(0);
      position.durationUs = integer<int64_t>(member(*replay_, kDurationUs)).value_or(0);
      position.playing = flag(member(*replay_, kPlaying));
      position.speed = number(member(*replay_, kReplaySpeed)).value_or(1.0);
      snapshot.replay = position;
    }
    snapshot.robots = std::move(robots_);
    out = std::move(snapshot);
    return true;
  }

private:
  // Skip covers every nested value nobody reads. Its frame is still pushed, so that the matching
  // end pops the right one, and everything inside it is dropped.
  enum class Kind { Top, Robots, Robot, Replay, Values, Skip };
  // The two members of the top object that are not fields.
  static constexpr size_t kRobotsSlot = kTopFields + 1;
  // kTopFields itself (7) means an unknown name, so these two are 8 and 9. store() takes only
  // slots below 7 at the top, so a scalar sent as "robots" or "replay" is dropped there.
  static constexpr size_t kReplaySlot = kTopFields + 2;
  struct Frame {
    Kind kind;
    size_t slot = SIZE_MAX; // the field the member being read goes to, in an object
  };

  // Where a scalar, or an empty value standing for a nested one, lands in the frame on top.
  void store(Json value) {
    Frame &frame = frames_.back();
    switch (frame.kind) {
    case Kind::Top:
      if (frame.slot < kTopFields) {
        top_[frame.slot] = std::move(value);
      }
      break;
    case Kind::Robot:
      if (frame.slot < kRobotFields) {
        robot_[frame.slot] = std::move(value);
      }
      break;
    // replay_ holds a value here, because nested() fills it before pushing a Replay frame.
    case Kind::Replay:
      if (frame.slot < kReplayFields) {
        (*replay_)[frame.slot] = std::move(value);
      }
      break;
    case Kind::Values:
      values_.push_back(std::move(value));
      break;
    // A scalar directly in the robot list, as the 5 in [5, {}], takes a robot's place and is
    // reported as robot 0.
    case Kind::Robots:
      notAnObject();
      break;
    case Kind::Skip:
      break;
    }
  }

  bool scalar(Json value) {
    if (frames_.empty()) {
      return true; // a document that is one value: not an object
    }
    store(std::move(value));
    return true;
  }

  bool nested(Json empty, Kind inner) {
    if (frames_.empty()) {
      // A list at the top gets a Skip frame: the text is still checked as JSON to its end, then
      // finish() refuses it.
      object_ = empty.is_object();
      frames_.push_back({empty.is_object() ? Kind::Top : Kind::Skip});
      return true;
    }
    Frame &frame = frames_.back();
    Kind kind = Kind::Skip;
    if (frame.kind == Kind::Top && frame.slot == kRobotsSlot && !empty.is_object()) {
      kind = Kind::Robots;
      robotsList_ = true;
    } else if (frame.kind == Kind::Top && frame.slot == kReplaySlot && empty.is_object()) {
      kind = Kind::Replay;
      replay_.emplace();
    } else if (frame.kind == Kind::Robots) {
      if (inner == Kind::Robot) {
        kind = Kind::Robot;
        // Without this reset a field the robot lacks would keep the value of the robot before it.
        robot_ = {};
      } else {
        notAnObject();
      }
    } else if (frame.kind == Kind::Robot && inner == Kind::Values && (frame.slot == kSpeed || frame.slot == kProximity)) {
      kind = Kind::Values;
      values_ = Json::array();
    } else {
      // The empty value goes to the parent, where its type makes it unreadable: in a proximity
      // list [1, [2], 3] the inner list is stored as [], and readProximity() then discards all
      // readings.
      store(std::move(empty));
    }
    // Pushed last: store() and notAnObject() act for the parent, which must still be on top, and
    // the push may invalidate `frame`.
    frames_.push_back({kind});
    return true;
  }

  bool end() {
    const Kind kind = frames_.back().kind;
    // Popped before the store, so that a finished list lands in its robot's slot and not in
    // itself.
    frames_.pop_back();
    if (kind == Kind::Values) {
      store(std::move(values_));
    } else if (kind == Kind::Robot) {
      RobotRow row;
      std::string error;
      // After the first fault no more robots are converted, but they are still counted, and the
      // first reason is the one kept.
      if (robotError_.empty() && !readRobot(robot_, robotIndex_, row, error)) {
        robotError_ = error;
      }
      ++robotIndex_;
      if (robotError_.empty()) {
        robots_.push_back(std::move(row));
      }
    }
    return true;
  }

  void notAnObject() {
    if (robotError_.empty()) {
      robotError_ = "robot " + std::to_string(robotIndex_) + " is not an object";
    }
    ++robotIndex_;
  }

  std::vector<Frame> frames_;
  bool failed_ = false;
  bool object_ = false;
  bool robotsList_ = false;
  Fields<kTopFields> top_;
  std::optional<Fields<kReplayFields>> replay_;
  Fields<kRobotFields> robot_;
  Json values_;
  std::vector<RobotRow> robots_;
  // Position in the list, from 0, with faulty entries counted; robots_.size() would fall behind
  // after a fault.
  size_t robotIndex_ = 0;
  std::string robotError_;
};

} // namespace

bool parseSnapshot(std::string_view text, Snapshot &out, std::string &error) {
  SnapshotReader reader;
  // The result can be ignored: the only callback that returns false is parse_error(), and finish()
  // reports what it recorded.
  Json::sax_parse(text.begin(), text.end(), &reader);
  return reader.finish(out, error);
}

} // namespace morvik::top
