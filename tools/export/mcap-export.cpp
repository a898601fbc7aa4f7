/*
 * Turns a recording into an MCAP file of JSON messages: state and command topics for each robot,
 * exchanges, log lines and poses. McapExport::run registers the schemas and fixed channels, then
 * walks the reader's events once in file order; each event first flushes the pose messages that
 * have become due and is then handled by type. takeExchange does the bulk of the work and updates
 * the entries in robots_, from which link quality and odometry poses are later written. Log times
 * come from logTime, which maps recorder stamps to time of day. Write failures are reported once,
 * by the writer's finish at the end.
 */
#include "mcap-export.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <numbers>
#include <string>

#include <nlohmann/json.hpp>

#include "command-slot-decoder.h"
#include "foxglove-channels.h"
#include "link-window.h"
#include "mcap-writer.h"
#include "morvik-lib/reply-decoder.h"
#include "reply-columns.h"

namespace morvik::recording {

namespace {

using nlohmann::json;

constexpr int kSlots = MORVIK_ROBOTS_PER_PACKET;
constexpr int kReplySlotBytes = 16;

// foxglove.Log levels.
constexpr int kInfo = 2, kWarning = 3, kError = 4;

json timestamp(uint64_t ns) {
  return {{"sec", ns / 1'000'000'000u}, {"nsec", ns % 1'000'000'000u}};
}

std::string isoTime(int64_t micros) {
  const auto seconds = static_cast<std::time_t>(micros / 1'000'000);
  std::tm tm{};
#ifdef _WIN32
  gmtime_s(&tm, &seconds);
#else
  gmtime_r(&seconds, &tm);
#endif
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long long>(micros % 1'000'000));
  return text;
}

std::string addressList(const std::vector<int32_t> &addresses) {
  std::string text;
  for (int32_t a : addresses) {
    text += (text.empty() ? "" : " ") + std::to_string(a);
  }
  return text;
}

// One object makes one file: run consumes the reader and finishes the writer, so it is called
// once. The reader is held by reference and has to outlive the object; closing out is left to the
// caller.
class McapExport {
public:
  McapExport(Reader &reader, std::FILE *out, mcap::Compression compression)
      : reader_(reader), writer_(out, "morvik-export", compression) {}

  McapResult run() {
    const Header &h = reader_.header();
    writer_.start();
    // The file's first few schemas and channels always have ids.
    stateSchema_ = *writer_.addSchema(kRobotStateChannel.schema, kSchemaEncoding, robotStateSchema());
    commandSchema_ = *writer_.addSchema(kRobotCommandChannel.schema, kSchemaEncoding, robotCommandSchema());
    const uint16_t exchange = *writer_.addSchema(kExchangeChannel.schema, kSchemaEncoding, exchangeSchema());
    posesSchema_ = *writer_.addSchema(kPosesChannel.schema, kSchemaEncoding, mcap::kFoxglovePosesInFrameSchema);
    const uint16_t log = *writer_.addSchema(kLogChannel.schema, kSchemaEncoding, mcap::kFoxgloveLogSchema);
    exchangeChannel_ = *writer_.addChannel(exchange, kExchangeChannel.topic, kMessageEncoding);
    posesChannel_ = *writer_.addChannel(posesSchema_, kPosesChannel.topic, kMessageEncoding);
    logChannel_ = *writer_.addChannel(log, kLogChannel.topic, kMessageEncoding);
    writer_.addMetadata("morvik-recording", metadata(h));
    windows_ = LinkWindows(h.monoStartMicros);
    if (h.complete) {
      addRobots(h.addresses, h.monoStartMicros);
      logLine(h.monoStartMicros, kInfo,
              "recording started with " + std::to_string(h.addresses.size()) + " robots registered" +
                  (h.addresses.empty() ? "" : ": " + addressList(h.addresses)));
    }
    Event e;
    while (reader_.next(e)) {
      // Done before the event is handled: a stamp other than the pending one shows that the
      // pending moment is complete. After take it would be too late, as the new stamp would have
      // replaced the old.
      true_.flushBefore(*this, e.stamp);
      tracked_.flushBefore(*this, e.stamp);
      switch (e.type) {
      case RecordType::Exchange:
        takeExchange(e);
        break;
      case RecordType::Registration:
        addRobots(e.registered, e.stamp);
        logLine(e.stamp, kInfo,
                "registered " + std::to_string(e.registered.size()) + " robots" +
                    (e.registered.empty() ? "" : ": " + addressList(e.registered)));
        break;
      case RecordType::Gap:
        logLine(e.stamp, kWarning,
                std::to_string(e.dropped) + " exchanges not recorded (the recorder's queue was full) over " +
                    std::to_string(e.lastDroppedStamp - e.stamp) + " us");
        break;
      case RecordType::End:
        break;
      case RecordType::TrackedPoses:
        tracked_.take(e);
        break;
      case RecordType::TruePoses:
        true_.take(e);
        break;
      case RecordType::CommandTimeout:
        logLine(e.stamp, kWarning, "robot " + std::to_string(e.address) + " stopped by the command timeout");
        break;
      }
    }
    // No event follows to close the last pending moment, so a stamp beyond any real one does; the
    // interval still holds.
    true_.flushBefore(*this, INT64_MAX);
    tracked_.flushBefore(*this, INT64_MAX);
    McapResult result;
    result.writeFailed = !writer_.finish();
    result.messages = writer_.messageCount();
    return result;
  }

private:
  // The poses of one source (the simulator's truth or a tracker) for /robots/poses/<source>: each
  // record's poses update the latest pose of their robots; once a later moment begins, a message
  // of every registered robot's latest pose goes out, at most one every `interval`.
  struct PoseTopic {
    const char *topic;
    int64_t interval;
    std::optional<uint16_t> channel{};
    std::map<int32_t, Pose> latest{};
    bool pending = false, written = false;
    int64_t pendingStamp = 0, lastWritten = 0;

    // Records with the same stamp add up in latest, since flushBefore waits while the stamp is
    // unchanged; a robot that a record leaves out keeps its earlier pose.
    void take(const Event &e) {
      for (const Pose &p : e.poses) {
        latest[p.address] = p;
      }
      pending = true;
      pendingStamp = e.stamp;
    }
    void flushBefore(McapExport &x, int64_t stamp) {
      // A moment too soon after the last message stays pending until take moves it on. With an
      // interval of 20000 us and moments at 0, 8000, 16000 and 24000, messages go out for 0 and
      // 24000.
      if (!pending || stamp == pendingStamp || (written && pendingStamp - lastWritten < interval)) {
        return;
      }
      pending = false;
      // The channel is made for the first message, so a recording without such poses gets no empty
      // topic. When no channel can be had, this message is dropped and the next one tries again.
      if (!channel) {
        channel = x.writer_.addChannel(x.posesSchema_, topic, kMessageEncoding);
        if (!channel) {
          return;
        }
      }
      const uint64_t t = x.logTime(pendingStamp);
      json poses = json::array();
      // One entry for each registered robot, in registration order, so an index means the same
      // robot from message to message while the registration holds. A robot without a pose yet
      // sits at the origin.
      for (int32_t address : x.reader_.registered()) {
        const auto found = latest.find(address);
        const Pose p = found != latest.end() ? found->second : Pose{address, 0, 0, 0, 0};
        poses.push_back(poseJson(p.xMm, p.yMm, p.headingDeg));
      }
      x.writer_.write(*channel, t, json{{"timestamp", timestamp(t)}, {"frame_id", kPosesFrame}, {"poses", poses}}.dump());
      written = true;
      lastWritten = pendingStamp;
    }
  };

  // Millimetres become metres, and the heading becomes a quaternion about z, which takes half the
  // angle: 90 degrees give z and w of about 0.707 each.
  static json poseJson(double xMm, double yMm, double headingDeg) {
    const double half = headingDeg * std::numbers::pi / 360.0; // half the heading, in radians
    return {{"position", {{"x", xMm / 1000.0}, {"y", yMm / 1000.0}, {"z", 0.0}}},
            {"orientation", {{"x", 0.0}, {"y", 0.0}, {"z", std::sin(half)}, {"w", std::cos(half)}}}};
  }

  static std::map<std::string, std::string> metadata(const Header &h) {
    char version[32];
    std::snprintf(version, sizeof version, "%d.%d.%d", MORVIK_LINK_VERSION_MAJOR, MORVIK_LINK_VERSION_MINOR,
                  MORVIK_LINK_VERSION_PATCH);
    return {{"exporter_library_version", version},
            {"robots_at_start", addressList(h.addresses)},
            {"robot_count_at_start", std::to_string(h.addresses.size())},
            {"start_time", h.simulatedTime ? "simulated" : isoTime(h.wallStartMicros)},
            {"start_wall_clock_us", std::to_string(h.wallStartMicros)},
            {"start_monotonic_us", std::to_string(h.monoStartMicros)},
            {"simulated_time", h.simulatedTime ? "true" : "false"}};
  }

  // What is kept of a robot between events. An entry exists even for a robot that got no channels,
  // so hasChannels has to be checked before state or command is used as an id.
  struct Robot {
    bool hasChannels = false;
    uint16_t state = 0, command = 0;
    int32_t odomX = 0, odomY = 0, odomTheta = 0; // as the getters return them before any reply: 0
    LinkCount window;
  };

  uint64_t logTime(int64_t stamp) const {
    // The time since the start is added to the wall clock of the start: with a wall start of
    // 5'000'000, a monotonic start of 400 and a stamp of 900, the result is 5'000'500 us, or
    // 5'000'500'000 ns.
    const Header &h = reader_.header();
    // The reader keeps every stamp at or after the start and its time of day within 64-bit ns.
    return static_cast<uint64_t>(h.wallStartMicros + (stamp - h.monoStartMicros)) * 1000u;
  }

  // Channels for robots not seen before. Channel ids are 16-bit: a file that names more robots than
  // they can number (only a crafted one can) gets a log line, and those robots get no channels.
  void addRobots(const std::vector<int32_t> &addresses, int64_t stamp) {
    for (int32_t a : addresses) {
      // A robot that is registered again keeps the channels it has, so its messages stay on one
      // pair of topics.
      if (robots_.count(a) != 0) {
        continue;
      }
      Robot &r = robots_[a];
      // A robot gets both channels or none: with a single id left it is already left out.
      if (writer_.channelCount() + 2 > mcap::kMaxChannels) {
        if (!outOfChannels_) {
          outOfChannels_ = true;
          logLine(stamp, kWarning, "more robots than MCAP channel ids: robot " +
                                                                  std::to_string(a) + " and later ones left out");
        }
        continue;
      }
      r.hasChannels = true;
      r.state = *writer_.addChannel(stateSchema_, robotStateTopic(a), kMessageEncoding);
      r.command = *writer_.addChannel(commandSchema_, robotCommandTopic(a), kMessageEncoding);
    }
  }

  void logLine(int64_t stamp, int level, const std::string &text) {
    const uint64_t t = logTime(stamp);
    writer_.write(logChannel_, t,
                  json{{"timestamp", timestamp(t)},
                       {"level", level},
                       {"message", text},
                       {"name", "morvik-link"},
                       {"file", ""},
                       {"line", 0}}
                      .dump());
  }

  // The link quality of every robot served in the windows that ended before `stamp`.
  void closeWindowsBefore(int64_t stamp) {
    // 0 means that no window has ended. Otherwise closed is the moment the figures stand for, and
    // the messages carry it rather than the stamp of the exchange that came after.
    const int64_t closed = windows_.closeBefore(stamp);
    if (closed == 0) {
      return;
    }
    const uint64_t t = logTime(closed);
    for (auto &[address, r] : robots_) {
      if (r.window.served() && r.hasChannels) {
        writer_.write(r.state, t,
                      json{{"link_quality", r.window.quality()}, {"window_exchanges", r.window.exchanges}}.dump());
      }
      r.window.reset();
    }
  }

  void takeExchange(const Event &e) {
    // This comes first because the exchange may belong to a new window and would otherwise be
    // counted in the old one.
    closeWindowsBefore(e.stamp);
    const uint64_t t = logTime(e.stamp);
    writer_.write(exchangeChannel_, t,
                  json{{"exchange", e.exchangeNumber},
                       {"group", e.group},
                       {"send_result", e.sendResult},
                       {"receive_result", e.receiveResult},
                       {"received_bytes", e.receivedBytes},
                       {"decoded_slots", e.decodedSlots}}
                      .dump());

    // The station state is fed every exchange but logged only when it changes, so a long outage
    // does not repeat its line for each failed transfer.
    switch (station_.take(e.sendResult, e.receiveResult)) {
    case StationState::Change::Lost:
      logLine(e.stamp, kError, "base station lost (a transfer found no device)");
      break;
    case StationState::Change::Back:
      logLine(e.stamp, kInfo, "base station back");
      break;
    case StationState::Change::None:
      break;
    }

    const auto &registered = reader_.registered();
    bool odometry = false;
    for (int k = 0; k < kSlots; ++k) {
      const size_t index = static_cast<size_t>(kSlots * e.group + k);
      if (index >= registered.size()) {
        continue; // a slot of a partly filled group: nobody's
      }
      Robot &r = robots_[registered[index]];
      // After a failed send there is no command message, since the topic shows what went out to
      // the robot.
      if (e.sendResult >= 0 && r.hasChannels) {
        const CommandSlot c = commandSlot(e.command.data(), k);
        writer_.write(r.command, t,
                      json{{"exchange", e.exchangeNumber},
                           {"left_speed", c.leftSpeed},
                           {"right_speed", c.rightSpeed},
                           {"red", c.red},
                           {"green", c.green},
                           {"blue", c.blue},
                           {"small_leds", c.smallLeds},
                           {"flag_byte_0", c.flagByte0},
                           {"flag_byte_1", c.flagByte1}}
                          .dump());
      }
      const bool replied = (e.decodedSlots & (1u << k)) != 0;
      // Counted before the test below skips the slot, since a missing reply has to enter the link
      // quality as well.
      r.window.count(replied);
      if (!replied) {
        continue;
      }
      const uint8_t *slot = e.reply.data() + kReplySlotBytes * k;
      json state{{"exchange", e.exchangeNumber}, {"kind", slot[0]}};
      decodeReplyFields(slot, [&](ReplyField field, int32_t value) {
        // Only the fields the decoder reports go into the message; odometry is also kept in r,
        // where writePoses finds it later.
        state[replyColumn(field)] = value;
        if (field == ReplyField::OdomXpos) {
          r.odomX = value;
        } else if (field == ReplyField::OdomYpos) {
          r.odomY = value;
        } else if (field == ReplyField::OdomTheta) {
          r.odomTheta = value;
          odometry = true;
        }
      });
      if (r.hasChannels) {
        writer_.write(r.state, t, state.dump());
      }
    }
    // Checked after all slots, so that one message holds the news of the whole group. An exchange
    // inside the interval writes no poses, but its values stay in robots_ for the next message.
    if (odometry && (!posesWritten_ || e.stamp - lastPoses_ >= kPosesIntervalMicros)) {
      writePoses(e.stamp);
    }
  }

  void writePoses(int64_t stamp) {
    const uint64_t t = logTime(stamp);
    json poses = json::array();
    for (int32_t address : reader_.registered()) {
      const Robot &r = robots_[address];
      poses.push_back(poseJson(r.odomX, r.odomY, r.odomTheta));
    }
    writer_.write(posesChannel_, t, json{{"timestamp", timestamp(t)}, {"frame_id", kPosesFrame}, {"poses", poses}}.dump());
    posesWritten_ = true;
    lastPoses_ = stamp;
  }

  Reader &reader_;
  mcap::Writer writer_;
  uint16_t stateSchema_ = 0, commandSchema_ = 0, posesSchema_ = 0;
  uint16_t exchangeChannel_ = 0, posesChannel_ = 0, logChannel_ = 0;
  // Keyed by address. Entries are not removed when the registration changes, so odometry and
  // channel ids are still there if a robot comes back.
  std::map<int32_t, Robot> robots_;
  LinkWindows windows_;
  StationState station_;
  bool outOfChannels_ = false;
  bool posesWritten_ = false;
  int64_t lastPoses_ = 0;
  PoseTopic true_{kTruePosesChannel.topic, kTruePosesIntervalMicros};
  PoseTopic tracked_{kTrackedPosesChannel.topic, kPosesIntervalMicros};
};

} // namespace

// Needs a reader still at its first event, so a caller that has already run exportRecording opens
// another one.
McapResult exportMcap(Reader &reader, std::FILE *out, mcap::Compression compression) {
  return McapExport(reader, out, compression).run();
}

} // namespace morvik::recording
