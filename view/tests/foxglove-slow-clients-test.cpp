// Foxglove clients on slow links, through a real socket with a small receive window: one that
// reads below the rate gets the newest messages instead of a queue and is kept; one that reads
// nothing is closed after the stall time and frees its place.
#include <nlohmann/json.hpp>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "view-fixture.h"

using namespace morvik::view::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

constexpr int kMaxClients = 16; // the view's limit of Foxglove clients

// A WebSocket client of the Foxglove subprotocol on a plain socket, so that the test decides
// how fast it reads.
class FoxgloveSocket {
public:
  FoxgloveSocket(uint16_t port, int receiveBuffer) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    if (receiveBuffer > 0) {
      setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
      closed = true;
      return;
    }
    sendAll("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
            "Sec-WebSocket-Protocol: foxglove.websocket.v1\r\n\r\n");
  }
  ~FoxgloveSocket() { close(fd_); }
  FoxgloveSocket(const FoxgloveSocket &) = delete;
  FoxgloveSocket &operator=(const FoxgloveSocket &) = delete;

  // Reads at most `most` bytes (waiting up to 30 s for any); false once closed or silent.
  bool readSome(std::size_t most) {
    pollfd p{fd_, POLLIN, 0};
    if (closed || poll(&p, 1, 30000) <= 0) {
      return false;
    }
    std::vector<char> buffer(most);
    const ssize_t got = recv(fd_, buffer.data(), buffer.size(), 0);
    if (got <= 0) {
      closed = true;
      return false;
    }
    bytes_.append(buffer.data(), static_cast<std::size_t>(got));
    received += static_cast<std::size_t>(got);
    return true;
  }

  // The HTTP status of the handshake's answer, once it is whole (0 before).
  int status() {
    const std::size_t end = bytes_.find("\r\n\r\n");
    if (status_ == 0 && end != std::string::npos) {
      status_ = std::atoi(bytes_.c_str() + bytes_.find(' ') + 1);
      bytes_.erase(0, end + 4);
    }
    return status_;
  }

  // The next whole frame after the handshake: its opcode and payload.
  bool nextFrame(int &opcode, std::string &payload) {
    if (status() != 101 || bytes_.size() < 2) {
      return false;
    }
    const auto *b = reinterpret_cast<const unsigned char *>(bytes_.data());
    std::size_t length = b[1] & 0x7F, at = 2;
    if (length == 126 || length == 127) {
      const std::size_t width = length == 126 ? 2 : 8;
      if (bytes_.size() < 2 + width) {
        return false;
      }
      length = 0;
      for (std::size_t i = 0; i < width; ++i) {
        length = length << 8 | b[2 + i];
      }
      at += width;
    }
    if (bytes_.size() < at + length) {
      return false;
    }
    opcode = b[0] & 0x0F;
    payload = bytes_.substr(at, length);
    bytes_.erase(0, at + length);
    return true;
  }

  // A text frame, masked as a client's must be.
  void sendText(const std::string &text) {
    std::string frame = "\x81";
    if (text.size() < 126) {
      frame += static_cast<char>(0x80 | text.size());
    } else {
      frame += static_cast<char>(0x80 | 126);
      frame += static_cast<char>(text.size() >> 8);
      frame += static_cast<char>(text.size() & 0xFF);
    }
    const char mask[4] = {0x11, 0x22, 0x33, 0x44};
    frame.append(mask, 4);
    for (std::size_t i = 0; i < text.size(); ++i) {
      frame += static_cast<char>(text[i] ^ mask[i % 4]);
    }
    sendAll(frame);
  }

  std::size_t received = 0;
  bool closed = false;

private:
  void sendAll(const std::string &bytes) {
    if (!closed &&
        send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
      closed = true;
    }
  }
  int fd_;
  std::string bytes_;
  int status_ = 0;
};

// Reads until the server has advertised `channels` channels, then subscribes to every one
// (subscription id = channel id); the channels by topic. Empty when the view never advertised them.
std::map<std::string, uint32_t> subscribeToAll(FoxgloveSocket &client, std::size_t channels) {
  std::map<std::string, uint32_t> byTopic;
  while (byTopic.size() < channels && client.readSome(64 * 1024)) {
    int opcode = 0;
    std::string payload;
    while (client.nextFrame(opcode, payload)) {
      const json message = json::parse(payload, nullptr, false);
      if (opcode == 1 && message.value("op", "") == "advertise") {
        for (const json &c : message["channels"]) {
          byTopic[c["topic"].get<std::string>()] = c["id"].get<uint32_t>();
        }
      }
    }
  }
  json subscriptions = json::array();
  for (const auto &[topic, id] : byTopic) {
    subscriptions.push_back({{"id", id}, {"channelId", id}});
  }
  client.sendText(json{{"op", "subscribe"}, {"subscriptions", subscriptions}}.dump());
  return byTopic.size() >= channels ? byTopic : std::map<std::string, uint32_t>{};
}

// The status of a fresh handshake.
int handshakeStatus(uint16_t port) {
  FoxgloveSocket probe(port, 0);
  while (probe.status() == 0 && probe.readSome(4096)) {
  }
  return probe.status();
}

class FoxgloveSlowClients : public ViewTest {};

class FoxgloveSlowReader : public ViewTest {
protected:
  FoxgloveSlowReader() { addresses_ = consecutiveAddresses(100); } // tens of KB a snapshot
};

} // namespace

TEST_F(FoxgloveSlowReader, GetsTheNewestMessagesAndIsKept) {
  FoxgloveSocket client(port_, 16 * 1024);
  const auto byTopic = subscribeToAll(client, 2 * addresses_.size() + 2);
  ASSERT_FALSE(byTopic.empty()) << "the view never advertised every channel";
  const uint32_t poses = byTopic.at("/robots/poses/true");

  // About a tenth of what the subscriptions bring, for far longer than the stall time and far more
  // than the socket buffers hold.
  std::map<uint32_t, std::size_t> perChannel;
  std::vector<uint64_t> posesTimes;
  int broken = 0;
  const std::size_t target = 1024 * 1024;
  const std::size_t step = 2 * 1024; // every 20 ms: 100 KB/s
  while (client.received < target && client.readSome(step)) {
    int opcode = 0;
    std::string payload;
    while (client.nextFrame(opcode, payload)) {
      if (opcode != 2) {
        continue;
      }
      // messageData: opcode 1, subscription id (u32), receive time (u64), the message.
      uint32_t subscription = 0;
      uint64_t time = 0;
      if (payload.size() < 13 || payload[0] != 1) {
        ++broken;
        continue;
      }
      std::memcpy(&subscription, payload.data() + 1, 4);
      std::memcpy(&time, payload.data() + 5, 8);
      if (json::parse(payload.substr(13), nullptr, false).is_discarded()) {
        ++broken;
      }
      ++perChannel[subscription];
      if (subscription == poses) {
        posesTimes.push_back(time);
      }
    }
    std::this_thread::sleep_for(20ms); // the link's pace, not a wait for the server
  }
  EXPECT_FALSE(client.closed) << "a client that reads was closed after " << client.received << " bytes";
  EXPECT_GE(client.received, target);
  EXPECT_EQ(broken, 0) << "a message was cut or mixed with another";
  ASSERT_GT(posesTimes.size(), 5u);
  uint64_t longestGap = 0;
  for (std::size_t i = 1; i < posesTimes.size(); ++i) {
    EXPECT_GT(posesTimes[i], posesTimes[i - 1]) << "an older snapshot after a newer one";
    longestGap = std::max(longestGap, posesTimes[i] - posesTimes[i - 1]);
  }
  // The snapshots are at most 50 ms apart: a gap of three means snapshots were skipped.
  EXPECT_GT(longestGap, 150'000'000u) << "no snapshot was skipped: the client was queued for";
  // Whole snapshots are skipped, not channels: each robot's state came as often as the poses (give
  // or take the snapshot under way when the subscription began and when the test stopped reading).
  const auto states = static_cast<long>(perChannel[byTopic.at("/robot_3000/state")]);
  EXPECT_LE(std::labs(states - static_cast<long>(posesTimes.size())), 1) << states << " states";
}

TEST_F(FoxgloveSlowClients, OneThatReadsNothingIsClosedAndFreesItsPlace) {
  // Subscribed to everything, with a small window, and never read.
  FoxgloveSocket stalled(port_, 4096);
  ASSERT_FALSE(subscribeToAll(stalled, 2 * addresses_.size() + 2).empty());
  // The other places taken by clients whose announcements fit in their socket buffers.
  std::vector<std::unique_ptr<FoxgloveSocket>> others;
  for (int i = 1; i < kMaxClients; ++i) {
    others.push_back(std::make_unique<FoxgloveSocket>(port_, 0));
    while (others.back()->status() == 0 && others.back()->readSome(4096)) {
    }
    ASSERT_EQ(others.back()->status(), 101);
  }
  EXPECT_EQ(handshakeStatus(port_), 503);
  const auto deadline = std::chrono::steady_clock::now() + 90s;
  int status = 0;
  while ((status = handshakeStatus(port_)) != 101 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms); // polling for the event: the place freed
  }
  EXPECT_EQ(status, 101) << "the client that reads nothing is never closed";
}
