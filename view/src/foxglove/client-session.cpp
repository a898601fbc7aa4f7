/*
 * Runs one client's connection as two chains of asynchronous calls: read() re-arms itself after
 * each message, and pump() re-arms itself after each write until nothing is due. Text replies and
 * announcements wait in a queue, while snapshots wait in a single slot that a newer one
 * overwrites. What advertise() has announced decides which subscriptions and which robots' client
 * channels are accepted. Each handler holds a shared pointer to the session, so it outlives the
 * hub's reference until the last handler has run. Every failure ends in close(), which may be
 * called repeatedly.
 */
#include "client-session.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <nlohmann/json.hpp>

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <limits>
#include <optional>
#include <string_view>

namespace morvik::view::foxglove {

namespace {

namespace websocket = boost::beast::websocket;
using http::error_code;
using nlohmann::json;

constexpr std::size_t kMaxClientMessage = 64 * 1024; // a subscription list for every channel fits
constexpr std::size_t kMaxQueuedTexts = 256;         // announcements a client has not taken yet
constexpr std::chrono::seconds kStall{5};
constexpr uint8_t kMessageData = 0x01;

// Foxglove's status levels.
constexpr int kWarning = 1, kError = 2;

// Lowest byte first: 258 in 4 bytes goes out as 02 01 00 00.
void putLittleEndian(std::string &out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  }
}

json channelJson(const Channel &c) {
  return {{"id", c.id},         {"topic", c.topic},
          {"encoding", "json"}, {"schemaName", c.schemaName},
          {"schema", c.schema}, {"schemaEncoding", "jsonschema"}};
}

} // namespace

ClientSession::ClientSession(http::tcp::socket socket, Drive drive,
                             std::function<void(ClientSession *)> onClose)
    : ws_(std::move(socket)), drive_(std::move(drive)), onClose_(std::move(onClose)),
      stallTimer_(ws_.get_executor()) {}

void ClientSession::start(http::UpgradeRequest request, const std::vector<Channel> &channels) {
  // A longer message fails the read, and read() then closes the session.
  ws_.read_message_max(kMaxClientMessage);
  ws_.auto_fragment(false); // one frame a message
  // The timeouts and the decorator act on the handshake itself, so they have to be set before
  // async_accept.
  ws_.set_option(websocket::stream_base::timeout::suggested(boost::beast::role_type::server));
  ws_.set_option(websocket::stream_base::decorator([](websocket::response_type &response) {
    response.set(boost::beast::http::field::sec_websocket_protocol, kSubprotocol);
    response.set(boost::beast::http::field::server, "morvik-view");
  }));
  // The handler runs after start() has returned, so it takes its own copy of the channels.
  ws_.async_accept(request, [self = shared_from_this(), channels](const error_code &error) {
    if (error || self->closed_) {
      self->close();
      return;
    }
    // Must come before the first queueText() and advertise(): both do nothing while the session is
    // not open.
    self->open_ = true;
    json info{{"op", "serverInfo"},
              {"name", "morvik-view"},
              {"capabilities", json::array()},
              {"metadata", json::object()}};
    if (self->drive_) {
      info["capabilities"].push_back("clientPublish");
      info["supportedEncodings"] = {"json"};
    }
    self->queueText(info.dump());
    self->advertise(channels);
    self->read();
  });
}

// Recording the ids and topics here is what lets onMessage() accept a subscription and
// onClientAdvertise() a robot; a channel not passed through here is unknown to both.
void ClientSession::advertise(const std::vector<Channel> &channels) {
  if (!open_ || channels.empty()) {
    return;
  }
  json list = json::array();
  for (const Channel &c : channels) {
    known_[c.id] = true;
    topics_[c.topic] = true;
    list.push_back(channelJson(c));
  }
  queueText(json{{"op", "advertise"}, {"channels", list}}.dump());
}

void ClientSession::close() {
  if (closed_) {
    return;
  }
  // Set before anything else, so that a close() reached again through a callback or an aborted
  // handler returns at once.
  closed_ = true;
  open_ = false;
  error_code ignored;
  // Drops the TCP connection without a WebSocket closing handshake; the pending read and write
  // then finish with an error and release their hold on the session.
  boost::beast::get_lowest_layer(ws_).close(ignored);
  stallTimer_.cancel();
  // Only the frames are let go. out_ and payload_ stay, because a write still under way may refer
  // to their bytes until its handler runs.
  current_.reset();
  next_.reset();
  if (onClose_) {
    // Moved to a local first, so the callback can run only once and does not depend on the member
    // while the owner drops its reference.
    auto onClose = std::move(onClose_);
    onClose(this);
  }
}

void ClientSession::read() {
  ws_.async_read(in_, [self = shared_from_this()](const error_code &error, std::size_t) {
    if (error || self->closed_) {
      self->close(); // closed by the client, too large a message, or a broken connection
      return;
    }
    if (!self->ws_.got_text()) {
      self->onClientData(boost::beast::buffers_to_string(self->in_.data()));
    } else {
      self->onMessage(boost::beast::buffers_to_string(self->in_.data()));
    }
    // async_read appends to the buffer, so without this the next message would begin with the
    // bytes of this one.
    self->in_.clear();
    self->read();
  });
}

void ClientSession::onMessage(const std::string &text) {
  // Parsing without exceptions: malformed text gives a discarded value, which the next test turns
  // into a status message instead of a throw.
  const json message = json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object() || !message.contains("op") ||
      !message["op"].is_string()) {
    status(kError, "not a JSON object with an op");
    return;
  }
  const std::string op = message["op"];
  if (op == "subscribe" && message.contains("subscriptions") && message["subscriptions"].is_array()) {
    for (const json &s : message["subscriptions"]) {
      if (!s.is_object() || !s.contains("id") || !s.contains("channelId") || !s["id"].is_number_unsigned() ||
          !s["channelId"].is_number_unsigned()) {
        status(kWarning, "a subscription without id or channelId is ignored");
        continue;
      }
      const uint32_t id = s["id"], channel = s["channelId"];
      if (known_.count(channel) == 0) {
        status(kWarning, "no channel " + std::to_string(channel));
      } else if (!subscriptions_.emplace(id, channel).second) {
        status(kWarning, "subscription id " + std::to_string(id) + " is in use");
      }
    }
  } else if (op == "unsubscribe" && message.contains("subscriptionIds") &&
             message["subscriptionIds"].is_array()) {
    for (const json &id : message["subscriptionIds"]) {
      if (id.is_number_unsigned()) {
        subscriptions_.erase(id.get<uint32_t>());
      }
    }
  } else if ((op == "advertise" || op == "unadvertise") && !drive_) {
    status(kError, "this view offers no client publishing: it takes no client channels (start it with "
                   "--foxglove-teleop to drive robots)");
  } else if (op == "advertise" && message.contains("channels") && message["channels"].is_array()) {
    onClientAdvertise(message["channels"]);
  } else if (op == "unadvertise" && message.contains("channelIds") && message["channelIds"].is_array()) {
    for (const json &id : message["channelIds"]) {
      if (id.is_number_unsigned()) {
        clientChannels_.erase(id.get<uint32_t>());
      }
    }
  } else {
    status(kWarning, "op \"" + op + "\" is not supported here");
  }
}

// A client channel is a robot's cmd_vel (geometry_msgs/msg/Twist in JSON, as Foxglove's Teleop
// panel sends it) for a robot the view shows; anything else is refused.
void ClientSession::onClientAdvertise(const json &channels) {
  for (const json &c : channels) {
    if (!c.is_object() || !c.contains("id") || !c["id"].is_number_unsigned() || !c.contains("topic") ||
        !c["topic"].is_string()) {
      status(kError, "a client channel needs an id and a topic");
      continue;
    }
    const std::string topic = c["topic"];
    const std::string encoding = c.value("encoding", std::string());
    constexpr std::string_view prefix = "/robot_", suffix = "/cmd_vel";
    // The strict size test asks for at least one character between prefix and suffix, and keeps
    // the two from overlapping.
    const bool shaped = topic.size() > prefix.size() + suffix.size() && topic.rfind(prefix, 0) == 0 &&
                        topic.compare(topic.size() - suffix.size(), suffix.size(), suffix) == 0;
    // For "/robot_12/cmd_vel" the sizes are 17, 7 and 8, so 2 characters are taken from position
    // 7: "12".
    const std::string address =
        shaped ? topic.substr(prefix.size(), topic.size() - prefix.size() - suffix.size()) : "";
    // Five digits at most keep std::stoi below within range (99999 at the highest). The robot
    // counts as shown once its /state topic has been advertised to this client.
    if (!shaped || address.empty() || address.size() > 5 ||
        address.find_first_not_of("0123456789") != std::string::npos ||
        topics_.count("/robot_" + address + "/state") == 0) {
      status(kError, "only /robot_<address>/cmd_vel of a robot shown here is taken, not " + topic);
      continue;
    }
    if (encoding != "json") {
      status(kError, topic + ": only the json encoding is taken");
      continue;
    }
    // Advertising an id again points it at the new robot, unlike a subscription id, which keeps
    // its first channel.
    clientChannels_[c["id"].get<uint32_t>()] = std::stoi(address);
  }
}

// Client Message Data: opcode 1, the channel id (little-endian), the JSON Twist.
void ClientSession::onClientData(const std::string &bytes) {
  if (!drive_) {
    status(kError, "this view takes no binary messages: it offers no client publishing");
    return;
  }
  // Five bytes are the opcode and the channel id. A message of just those passes here and is
  // refused below, as its empty JSON has no components.
  if (bytes.size() < 5 || static_cast<uint8_t>(bytes[0]) != kMessageData) {
    status(kError, "not a client message");
    return;
  }
  uint32_t channel = 0;
  for (int i = 0; i < 4; ++i) {
    // The cast to uint8_t comes first because char may be signed: a byte of 0x80 or more would
    // otherwise be sign-extended and set the higher bytes of the id.
    channel |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[1 + i])) << (8 * i);
  }
  const auto found = clientChannels_.find(channel);
  if (found == clientChannels_.end()) {
    status(kError, "no client channel " + std::to_string(channel));
    return;
  }
  const json twist = json::parse(bytes.begin() + 5, bytes.end(), nullptr, false);
  // Gives nothing when any level is missing or of the wrong type, including when the JSON did not
  // parse, so the caller needs one test per value.
  const auto component = [&](const char *part, const char *axis) -> std::optional<double> {
    if (!twist.is_object() || !twist.contains(part) || !twist[part].is_object() ||
        !twist[part].contains(axis) || !twist[part][axis].is_number()) {
      return std::nullopt;
    }
    return twist[part][axis].get<double>();
  };
  const auto linear = component("linear", "x");
  const auto angular = component("angular", "z");
  if (!linear || !angular) {
    status(kError, "a cmd_vel message needs linear.x and angular.z");
    return;
  }
  drive_(found->second, *linear, *angular);
}

void ClientSession::status(int level, const std::string &message) {
  queueText(json{{"op", "status"}, {"level", level}, {"message", message}}.dump());
}

// May close the session, and so may status() and advertise(), which go through here; callers have
// to expect a closed session on return. The text being written has already left the queue and does
// not count towards the limit.
void ClientSession::queueText(std::string text) {
  if (!open_) {
    return;
  }
  if (texts_.size() >= kMaxQueuedTexts) {
    close(); // a client that sends and never reads
    return;
  }
  texts_.push_back(std::move(text));
  pump();
}

void ClientSession::offer(const std::shared_ptr<const Frame> &frame) {
  if (!open_) {
    return;
  }
  // The frame in current_ is still finished first. With frame 1 being written, frames 2 and 3
  // arriving leave only 3 to follow. New channels are announced through advertise(), so a skipped
  // frame loses none of them.
  next_ = frame; // an older one still waiting is skipped
  pump();
}

// Writes the next thing due: the announcements in order first, then the current snapshot's
// messages on the client's subscriptions, then the newest snapshot waiting.
void ClientSession::pump() {
  // One write at a time: out_ and payload_ belong to the write under way, and its handler calls
  // pump() again for whatever was queued meanwhile.
  if (writing_ || !open_) {
    return;
  }
  bool binary = false;
  if (!texts_.empty()) {
    out_ = std::move(texts_.front());
    texts_.pop_front();
    payload_.reset();
  } else {
    for (;;) {
      // The cursor moves on before the subscription is looked up, so a message without a
      // subscriber is passed over. The lookup happens for each message, so a changed subscription
      // takes effect even in the middle of a frame.
      if (current_ && cursor_ < current_->messages.size()) {
        const auto &[channel, payload] = current_->messages[cursor_++];
        uint32_t subscription = 0;
        bool subscribed = false;
        for (const auto &[id, c] : subscriptions_) {
          if (c == channel) {
            subscription = id;
            subscribed = true;
            break;
          }
        }
        if (!subscribed) {
          continue;
        }
        // The header is 13 bytes: the opcode, 4 for the subscription id and 8 for the time. The
        // client gets its own subscription id here, not the channel id.
        out_.clear();
        out_.push_back(static_cast<char>(kMessageData));
        putLittleEndian(out_, subscription, 4);
        putLittleEndian(out_, current_->timeNs, 8);
        // Shares ownership of the payload, so its bytes last until the write is done even if
        // close() lets the frame go.
        payload_ = payload;
        binary = true;
        break;
      }
      if (!next_) {
        return; // nothing due
      }
      current_ = std::move(next_);
      next_.reset();
      cursor_ = 0;
    }
  }
  writing_ = true;
  ws_.binary(binary);
  // Header and payload go out as one message without copying the payload, which the sessions
  // share; for a text the second buffer is empty.
  std::array<boost::asio::const_buffer, 2> parts{
      boost::asio::buffer(out_), payload_ ? boost::asio::buffer(*payload_) : boost::asio::const_buffer()};
  lastProgress_ = Clock::now();
  // Starts above any real reading, so the first successful check of this write counts as progress.
  queued_ = std::numeric_limits<int>::max();
  watchStall();
  ws_.async_write(parts, [self = shared_from_this()](const error_code &error, std::size_t) {
    self->writing_ = false;
    if (error || self->closed_) {
      self->close();
      return;
    }
    self->lastProgress_ = Clock::now();
    self->payload_.reset();
    self->pump();
  });
}

// A write that sees the socket's queue of unacknowledged bytes never shrink for the stall time
// ends the connection; a client that takes bytes at all, however slowly, is kept.
void ClientSession::watchStall() {
  // One wait at a time: a timer left running from an earlier write goes on to watch the next one.
  if (stallWatched_) {
    return;
  }
  stallWatched_ = true;
  // Whole seconds divide to a whole second, 5 / 4 = 1, so the queue is looked at about once a
  // second.
  stallTimer_.expires_after(kStall / 4);
  stallTimer_.async_wait([self = shared_from_this()](const error_code &error) {
    self->stallWatched_ = false;
    // With no write under way the watch simply ends; the next pump() that writes starts it again.
    if (error || self->closed_ || !self->writing_) {
      return;
    }
    const auto now = Clock::now();
    int queued = 0;
    if (ioctl(boost::beast::get_lowest_layer(self->ws_).native_handle(), SIOCOUTQ, &queued) == 0 &&
        queued < self->queued_) {
      self->lastProgress_ = now;
    }
    // Each reading is compared with the one before it, not with the lowest so far: after 9000,
    // 12000, 11000 the last step counts as progress although 11000 is above 9000.
    self->queued_ = queued;
    if (now - self->lastProgress_ >= kStall) {
      self->close();
      return;
    }
    self->watchStall();
  });
}

} // namespace morvik::view::foxglove
