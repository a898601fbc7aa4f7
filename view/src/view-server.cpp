#include "view-server.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <string_view>

#include <morvik-link.h>

#include "allowed-hosts.h"
#include "wheel-speeds.h"
#include "http/host-check.h"
#include "page-assets.h"
#include "sampler.h"
#include "true-poses.h"

namespace morvik::view {

namespace {

using http::RequestHead;
using http::Response;
using http::textResponse;

// The page loads nothing from elsewhere; the browser enforces it too.
constexpr const char *kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self' data:";

constexpr std::string_view kControlPrefix = "/api/control/";

// The page's event stream: ten a second of the sampler's twenty to a hundred (a little under
// 100 ms, so that a late snapshot does not make it skip the next).
constexpr std::chrono::milliseconds kEventInterval{90};

Response json(std::string body) {
  Response r;
  r.contentType = "application/json";
  r.body = std::move(body);
  r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}

// A Foxglove client's cmd_vel, as the DDS bridge takes it.
void drive(int32_t address, double linearX, double angularZ) {
  const kinematics::WheelSpeeds speeds = kinematics::wheelSpeedsFor(linearX, angularZ);
  setLeftSpeed(address, speeds.left);
  setRightSpeed(address, speeds.right);
}

// Accepts 1 to 32 lower-case letters or hyphens. "pause" passes; "seek2" or "a/b" does not, and
// such a path then falls through to the route table.
bool isControlCommand(const std::string &name) {
  return !name.empty() && name.size() <= 32 &&
         name.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") == std::string::npos;
}

} // namespace

ViewServer::ViewServer(Sampler &sampler)
    : sampler_(sampler), routes_(routes()),
      foxglove_(std::make_shared<foxglove::Hub>(originAllowed, foxgloveTeleop() ? foxglove::Hub::Drive(drive) : nullptr)),
      server_([this](const RequestHead &request) { return route(request); },
              [this](const std::string &host) { return hostAllowed(host); },
              http::Limits{.maxStreams = static_cast<std::size_t>(kMaxStreams)}, foxglove_) {}

// Destroying a std::thread that is still joinable would end the process, so the streamer is joined
// here at the latest.
ViewServer::~ViewServer() {
  stop();
}

// Every path the view answers, each once: the page's files (the page itself at "/"), then the API.
std::vector<ViewServer::Route> ViewServer::routes() const {
  std::vector<Route> list;
  for (std::size_t i = 0; i < kPageAssetCount; ++i) {
    list.push_back({kPageAssets[i].path, nullptr, &kPageAssets[i]});
  }
  list.push_back({"/api/robots", &ViewServer::snapshot, nullptr});
  list.push_back({"/api/arena", &ViewServer::arena, nullptr});
  list.push_back({"/events", &ViewServer::events, nullptr});
  return list;
}

Response ViewServer::route(const RequestHead &request) {
  const bool get = request.method == "GET" || request.method == "HEAD";
  if (request.path.rfind(kControlPrefix, 0) == 0 && isControlCommand(request.path.substr(kControlPrefix.size()))) {
    if (request.method != "POST") {
      Response r = textResponse(405, "method not allowed");
      r.headers.emplace_back("Allow", "POST");
      return r;
    }
    return control(request);
  }
  // The path is compared before the method: a POST to a listed path gets 405, to an unlisted one
  // 404.
  for (const Route &r : routes_) {
    if (r.path != request.path) {
      continue;
    }
    if (!get) {
      // Everything here is read-only.
      Response refused = textResponse(405, "method not allowed");
      refused.headers.emplace_back("Allow", "GET, HEAD");
      return refused;
    }
    // An entry has either an asset or a member function, and the null asset selects the function.
    return r.asset != nullptr ? pageFile(*r.asset) : (this->*r.answer)(request);
  }
  return textResponse(404, "not found");
}

Response ViewServer::pageFile(const PageAsset &asset) const {
  Response r;
  r.contentType = asset.contentType;
  r.body.assign(reinterpret_cast<const char *>(asset.data), asset.size);
  r.headers.emplace_back("Content-Security-Policy", kContentSecurityPolicy);
  r.headers.emplace_back("Cache-Control", "no-cache");
  return r;
}

Response ViewServer::snapshot(const RequestHead &) {
  return json(*sampler_.latest().json);
}

Response ViewServer::events(const RequestHead &) {
  // Reconnect soon after the process comes back; then the snapshot at hand, and every later one.
  const Sampler::Snapshot now = sampler_.latest();
  Response r;
  r.contentType = "text/event-stream";
  r.headers.emplace_back("Cache-Control", "no-store");
  // A blank line ends an event and a line break would split its data, so the JSON must be a single
  // line.
  r.body = "retry: 1000\ndata: " + *now.json + "\n\n";
  r.stream = true;
  // The number of the snapshot already in the body, from the same count that streamSnapshots()
  // passes to broadcast().
  r.sequence = now.number;
  return r;
}

Response ViewServer::arena(const RequestHead &) {
  if (!truePosesAvailable()) {
    return textResponse(404, "no simulated arena: positions are odometry");
  }
  const ArenaGeometry g = arenaGeometry();
  const nlohmann::ordered_json body{{"side_mm", g.side},
                                    {"ring_centre_mm", {g.ringCentreX, g.ringCentreY}},
                                    {"ring_radius_mm", g.ringRadius},
                                    {"charger_mm", {g.chargerX0, g.chargerY0, g.chargerX1, g.chargerY1}}};
  Response r = json(body.dump());
  // Drops the no-store that json() added, so this answer may be cached.
  r.headers.clear(); // the arena does not change while the process runs
  return r;
}

// Commands for the source (a replay's play, pause, seek). A page of another origin cannot send the
// header without a preflight, which this server never grants.
Response ViewServer::control(const RequestHead &request) {
  if (request.field("x-morvik-view") != "1") {
    return textResponse(403, "commands need the header X-Morvik-View: 1");
  }
  // "/api/control/pause" passes on "pause", with the query handed over as it came.
  const SnapshotSource::ControlReply reply = sampler_.control(request.path.substr(kControlPrefix.size()), request.query);
  if (reply.status == 200) {
    return json(reply.body);
  }
  Response r;
  r.status = reply.status;
  r.contentType = "text/plain; charset=utf-8";
  r.body = reply.body;
  return r;
}

bool ViewServer::hostAllowed(const std::string &host) const {
  return http::hostAllowed(host, boundHost_, allowedHostNames());
}

std::string ViewServer::start(const std::string &host, uint16_t port) {
  boundHost_ = host;
  std::string failure = server_.start(host, port);
  if (failure.empty()) {
    // The event is made once and shared by every stream.
    sampler_.setListener([this, lastEvent = std::chrono::steady_clock::time_point{}](const Sampler::Snapshot &snapshot) mutable {
      // The page ten times a second (and at once after a command, which it waits to see).
      const auto now = std::chrono::steady_clock::now();
      if (snapshot.afterControl || now - lastEvent >= kEventInterval) {
        lastEvent = now;
        server_.broadcast(snapshot.number, std::make_shared<const std::string>("data: " + *snapshot.json + "\n\n"));
      }
      // The same snapshot as Foxglove messages, made here once for every client.
      server_.post([hub = foxglove_, frame = foxglove_->frame(*snapshot.json, snapshot.wallClockUs)] { hub->deliver(frame); });
    });
  }
  return failure;
}

void ViewServer::stop() {
  sampler_.setListener({});
  server_.stop();
}

} // namespace morvik::view
