// One Foxglove client on a WebSocket, on the server's thread: the handshake with the protocol's
// subprotocol, the server's announcements, the client's subscriptions, and the messages of the
// newest snapshot. A client that reads slowly skips to the newest snapshot; one that takes no
// byte for the stall time is closed.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/beast/websocket/stream.hpp>
#include <nlohmann/json_fwd.hpp>

#include "channels.h"
#include "http/upgrade.h"

namespace morvik::view::foxglove {

inline constexpr const char *kSubprotocol = "foxglove.websocket.v1";

class ClientSession : public std::enable_shared_from_this<ClientSession> {
public:
  using Clock = std::chrono::steady_clock;

  // `drive` takes the client's cmd_vel messages (null: the client may not publish); `onClose` is
  // called once, when the session closes (on the server's thread).
  using Drive = std::function<void(int32_t address, double linearX, double angularZ)>;
  ClientSession(http::tcp::socket socket, Drive drive, std::function<void(ClientSession *)> onClose);

  // Answers the handshake, then announces the server and `channels`.
  void start(http::UpgradeRequest request, const std::vector<Channel> &channels);
  // Channels that appeared since.
  void advertise(const std::vector<Channel> &channels);
  // The newest snapshot's messages: written after the one under way, in place of any older one
  // still waiting.
  void offer(const std::shared_ptr<const Frame> &frame);
  void close();

private:
  void read();
  void onMessage(const std::string &text);
  void onClientAdvertise(const nlohmann::json &channels);
  void onClientData(const std::string &bytes);
  void status(int level, const std::string &message);
  void queueText(std::string text);
  void pump();
  void watchStall();

  boost::beast::websocket::stream<http::tcp::socket> ws_;
  Drive drive_;
  std::function<void(ClientSession *)> onClose_;
  std::map<uint32_t, int32_t> clientChannels_; // the client's cmd_vel channels: id -> robot address
  bool open_ = false;                          // handshake done, not closed
  bool closed_ = false;
  boost::beast::flat_buffer in_;
  std::map<uint32_t, uint32_t> subscriptions_; // subscription id -> channel id
  std::map<uint32_t, bool> known_;             // channels advertised to this client
  std::map<std::string, bool> topics_;         // their topics

  std::deque<std::string> texts_;        // announcements and status, in order
  std::shared_ptr<const Frame> current_; // being written, message by message
  std::size_t cursor_ = 0;
  std::shared_ptr<const Frame> next_; // the newest one waiting
  bool writing_ = false;
  std::string out_; // the text or the binary header being written
  std::shared_ptr<const std::string> payload_;

  boost::asio::steady_timer stallTimer_;
  bool stallWatched_ = false;
  Clock::time_point lastProgress_;
  int queued_ = 0;
};

} // namespace morvik::view::foxglove
