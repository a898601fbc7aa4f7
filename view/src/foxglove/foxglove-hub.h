// The Foxglove WebSocket protocol on the view's own port: the handshake's checks, the clients, and
// the snapshots handed to them. Everything but frame() runs on the server's thread.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channels.h"
#include "http/upgrade.h"

namespace morvik::view::foxglove {

class ClientSession;

class Hub : public http::UpgradeHandler {
public:
  static constexpr std::size_t kMaxClients = 16;

  // `originAllowed` judges the Origin field of a handshake that has one, given the Host it named.
  using OriginPolicy = std::function<bool(const std::string &origin, const std::string &host)>;
  // Drives a robot from a body velocity (forward m/s, counter-clockwise rad/s); null: clients may
  // not publish (no teleop).
  using Drive = std::function<void(int32_t address, double linearX, double angularZ)>;
  Hub(OriginPolicy originAllowed, Drive drive);
  ~Hub() override;

  std::optional<http::Response> refusal(const http::RequestHead &head) override;
  void take(http::tcp::socket socket, http::UpgradeRequest request) override;
  void closeAll() override;

  // The frame of a new snapshot; on the sampler's thread (one caller at a time).
  // `wallClockUs`: when the snapshot's moment happened (a replay's recorded time); now without.
  std::shared_ptr<const Frame> frame(const std::string &snapshotJson, std::optional<int64_t> wallClockUs);
  // Hands a frame to every client (and its new channels to every client).
  void deliver(const std::shared_ptr<const Frame> &frame);

private:
  OriginPolicy originAllowed_;
  Drive drive_;
  ChannelTable table_;            // the sampler's thread
  std::vector<Channel> channels_; // the server's thread: every channel so far
  std::list<std::shared_ptr<ClientSession>> clients_;
};

} // namespace morvik::view::foxglove
