// Taking a connection over from the HTTP server: a WebSocket upgrade on the same port.
#pragma once

#include <optional>

#include "asio.h"
#include "request-head.h"
#include "response.h"

namespace morvik::view::http {

using UpgradeRequest = beast::http::request<beast::http::empty_body>;

// Everything is called on the server's thread.
class UpgradeHandler {
public:
  virtual ~UpgradeHandler() = default;
  // A refusal of the upgrade `head` asks for (a foreign Origin, no protocol it speaks, too many
  // clients), or nothing to take it. The Host check and the head's limits are passed already.
  virtual std::optional<Response> refusal(const RequestHead &head) = 0;
  // Takes the connection over, with the request that asked for the upgrade.
  virtual void take(tcp::socket socket, UpgradeRequest request) = 0;
  // Closes every connection it took: the server stops.
  virtual void closeAll() = 0;
};

} // namespace morvik::view::http
