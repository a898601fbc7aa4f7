/*
 * Checks a WebSocket handshake, keeps the sessions that pass, and fans each frame out to them. The
 * server asks refusal() first and hands the socket to take() only when there is none; a new
 * session starts with all the channels collected so far. After that deliver() passes on new
 * channels and frames. A session that closes removes itself from the client list through its
 * callback, so loops that may close one walk a copy.
 */
#include "foxglove-hub.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "client-session.h"

namespace morvik::view::foxglove {

namespace {

// Whether a comma-separated header value lists `token`.
bool lists(const std::string &value, const std::string &token) {
  std::size_t at = 0;
  while (at <= value.size()) {
    // A missing comma counts as the end of the text, which makes the last item end there and the
    // next position run past the loop's bound.
    const std::size_t comma = std::min(value.find(',', at), value.size());
    std::string item = value.substr(at, comma - at);
    item.erase(0, item.find_first_not_of(" \t"));
    // For an item of blanks only, npos + 1 wraps to 0 and the erase is a valid one on an empty
    // string.
    item.erase(item.find_last_not_of(" \t") + 1);
    if (item == token) {
      return true;
    }
    at = comma + 1;
  }
  return false;
}

} // namespace

Hub::Hub(OriginPolicy originAllowed, Drive drive)
    : originAllowed_(std::move(originAllowed)), drive_(std::move(drive)) {}

Hub::~Hub() = default;

std::optional<http::Response> Hub::refusal(const http::RequestHead &head) {
  if (head.path != "/") {
    return http::textResponse(404, "the Foxglove WebSocket is at /");
  }
  const auto origin = head.fields.find("origin");
  // A browser names the page that opens the socket; any page may open one to this machine.
  if (origin != head.fields.end() && !originAllowed_(origin->second, head.field("host"))) {
    return http::textResponse(403,
                              "WebSockets from " + origin->second + " are not allowed (see --allow-origin)");
  }
  if (!lists(head.field("sec-websocket-protocol"), kSubprotocol)) {
    return http::textResponse(400, std::string("the WebSocket here speaks ") + kSubprotocol + " only");
  }
  // take() does not count again, so the limit rests on this check.
  if (clients_.size() >= kMaxClients) {
    return http::textResponse(503, "too many Foxglove clients");
  }
  return std::nullopt;
}

void Hub::take(http::tcp::socket socket, http::UpgradeRequest request) {
  // The callback holds a plain pointer to the hub, so no session may close after the hub is gone;
  // closeAll() closes those still listed.
  auto client = std::make_shared<ClientSession>(std::move(socket), drive_, [this](ClientSession *closed) {
    clients_.remove_if([closed](const auto &c) { return c.get() == closed; });
  });
  clients_.push_back(client);
  client->start(std::move(request), channels_);
}

void Hub::closeAll() {
  // close() calls back into clients_.remove_if, which would invalidate an iterator over the list
  // itself.
  const std::vector<std::shared_ptr<ClientSession>> all(clients_.begin(), clients_.end());
  for (const auto &client : all) {
    client->close();
  }
  clients_.clear();
}

std::shared_ptr<const Frame> Hub::frame(const std::string &snapshotJson, std::optional<int64_t> wallClockUs) {
  using std::chrono::duration_cast;
  using std::chrono::nanoseconds;
  const int64_t ns = wallClockUs ? *wallClockUs * 1000
                                 : duration_cast<nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // A time before 1970 becomes 0; cast directly, a negative value would wrap to a huge one.
  return table_.frame(snapshotJson, static_cast<uint64_t>(std::max<int64_t>(ns, 0)));
}

void Hub::deliver(const std::shared_ptr<const Frame> &frame) {
  if (!frame) {
    return;
  }
  // Kept for clients that connect later, which get them from take().
  channels_.insert(channels_.end(), frame->added.begin(), frame->added.end());
  const std::vector<std::shared_ptr<ClientSession>> all(clients_.begin(), clients_.end());
  for (const auto &client : all) {
    // Announced before the frame is offered, so a client knows a channel before data comes on it.
    // advertise() may close a session whose queue is full; offer() then does nothing.
    client->advertise(frame->added);
    client->offer(frame);
  }
}

} // namespace morvik::view::foxglove
