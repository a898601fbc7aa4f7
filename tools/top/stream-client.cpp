/*
 * Keeps a connection to a view's event stream open from a background thread and hands the newest
 * snapshot to other threads. run() makes one connection per turn; follow() reads it, publishing
 * each parsed snapshot, and returns why it ended, which becomes the status shown until snapshots
 * flow again. latest_ and socketCopy_ are shared under mutex_, and stopping_ is atomic so that the
 * HTTP callbacks can test it without the lock. stop() wakes both places where the thread may wait:
 * a read, through the copied socket, and the pause between attempts, through wake_.
 */
#include "stream-client.h"

#include <fcntl.h>
#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "event-stream.h"

namespace morvik::top {

namespace {

// Bounds for the delay a stream asks for: 50 becomes 200, and 60000 becomes 10000.
constexpr uint32_t kMinRetryMs = 200;
constexpr uint32_t kMaxRetryMs = 10'000;

std::string failure(httplib::Error error, bool gotSnapshots) {
  switch (error) {
  case httplib::Error::Connection:
    return "cannot connect";
  case httplib::Error::ConnectionTimeout:
    return "no answer to connect";
  case httplib::Error::Read:
    // A closed connection and a silent one look the same from here.
    return gotSnapshots ? "the stream ended or went silent" : "no answer";
  case httplib::Error::Write:
    return "the request could not be sent";
  default:
    return httplib::to_string(error);
  }
}

constexpr size_t kMaxReasonBytes = 200;

// "HTTP 403: this host name is not allowed": the status and the first line of the server's text,
// when it is plain words.
std::string refusalReason(int status, const std::string &body) {
  // The '<' test keeps markup off the screen: a 404 with an HTML page reads "HTTP 404: no live
  // view here", a 500 with one just "HTTP 500".
  std::string reason = "HTTP " + std::to_string(status);
  std::string first = body.substr(0, body.find_first_of("\r\n"));
  const bool printable = std::all_of(first.begin(), first.end(), [](char c) { return c >= ' ' && c <= '~'; });
  if (!first.empty() && printable && first.find('<') == std::string::npos) {
    reason += ": " + first;
  } else if (status == 404) {
    reason += ": no live view here";
  }
  return reason;
}

bool isEventStream(const httplib::Response &response) {
  const std::string type = response.get_header_value("Content-Type");
  // Compares the start only, so that parameters such as "; charset=utf-8" may follow.
  return type.rfind("text/event-stream", 0) == 0;
}

} // namespace

std::string localClock(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&t, &local);
  char buffer[16];
  std::strftime(buffer, sizeof buffer, "%H:%M:%S", &local);
  return buffer;
}

StreamClient::StreamClient(ViewUrl url, std::function<void()> changed)
    : url_(std::move(url)), changed_(std::move(changed)) {
  thread_ = std::thread([this] { run(); });
}

StreamClient::~StreamClient() {
  stop();
}

// Returns a copy made under the lock; the snapshot itself is shared and const, so it is not
// copied.
StreamClient::Latest StreamClient::latest() {
  std::lock_guard lock(mutex_);
  return latest_;
}

void StreamClient::stop() {
  {
    // The flag is set under the mutex so that run() cannot test it, miss the notification and then
    // sleep out its whole delay. `changed` must not call stop(), since the thread would then join
    // itself.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    if (socketCopy_ >= 0) {
      ::shutdown(socketCopy_, SHUT_RDWR); // wakes a read in progress
    }
  }
  wake_.notify_all();
  if (thread_.joinable()) {
    thread_.join();
  }
}

void StreamClient::closeSocketCopy() {
  if (socketCopy_ >= 0) {
    ::close(socketCopy_);
    socketCopy_ = -1;
  }
}

void StreamClient::publish(std::shared_ptr<const Snapshot> snapshot, bool live) {
  {
    std::lock_guard lock(mutex_);
    ++latest_.number;
    latest_.snapshot = std::move(snapshot);
    if (live) {
      latest_.status.phase = StreamStatus::Phase::Live;
      latest_.status.reason.clear();
    }
  }
  // Called after the lock is released, so that the callback may call latest(), which takes the
  // same mutex.
  changed_();
}

void StreamClient::setStatus(StreamStatus::Phase phase, const std::string &reason) {
  {
    std::lock_guard lock(mutex_);
    // The time is taken only on entering Lost; further failed attempts change the reason but keep
    // the moment the stream went away.
    if (phase == StreamStatus::Phase::Lost && latest_.status.phase != StreamStatus::Phase::Lost) {
      latest_.status.since = localClock(std::chrono::system_clock::now());
    }
    latest_.status.phase = phase;
    latest_.status.reason = reason;
  }
  changed_();
}

std::string StreamClient::follow(httplib::Client &client, uint32_t &retryMs) {
  std::string ended;
  bool gotSnapshots = false;
  int snapshots = 0;
  // Keep-alive comments keep the connection open but say nothing of the robots: a stream that
  // brings no snapshot for the silence limit is as lost as a silent one.
  auto lastSnapshot = std::chrono::steady_clock::now();
  EventStreamParser parser([&](const ServerEvent &event) {
    // One chunk can hold several events: once one has been refused, the rest of the chunk is
    // ignored.
    if (event.type != "message" || !ended.empty()) {
      return;
    }
    auto snapshot = std::make_shared<Snapshot>();
    std::string error;
    if (!parseSnapshot(event.data, *snapshot, error)) {
      ended = "not a view's snapshot: " + error;
      return;
    }
    gotSnapshots = true;
    lastSnapshot = std::chrono::steady_clock::now();
    // A view that stopped producing snapshots may still hand out its last one to each new
    // connection: after such a stall the stream is live again from its second snapshot on.
    ++snapshots;
    // The first snapshot after a stall is stored and counted, but the status stays as it was until
    // the second.
    publish(std::move(snapshot), !(stalled_ && snapshots == 1));
    if (snapshots > 1) {
      stalled_ = false;
    }
  });
  const httplib::Headers headers{{"Accept", "text/event-stream"}, {"Cache-Control", "no-cache"}};
  int refusal = 0;          // an HTTP status other than 200
  std::string refusalText;  // the start of its body: the server's reason
  const httplib::Result result = client.Get(
      url_.eventsPath, headers,
      [&](const httplib::Response &response) {
        if (response.status != 200) {
          refusal = response.status;
          return !stopping_.load(); // read on for the reason
        }
        if (!isEventStream(response)) {
          ended = "not an event stream (" + response.get_header_value("Content-Type") + ")";
        }
        return ended.empty() && !stopping_;
      },
      [&](const char *data, size_t length) {
        if (refusal != 0) {
          // refusalText is below the limit here, because the transfer is cancelled as soon as it
          // is full; the subtraction cannot wrap.
          refusalText.append(data, std::min(length, kMaxReasonBytes - refusalText.size()));
          return refusalText.size() < kMaxReasonBytes && !stopping_;
        }
        if (!parser.feed(std::string_view(data, length))) {
          ended = "an event too large to be a snapshot";
        }
        if (parser.retryMs()) {
          retryMs = std::clamp(*parser.retryMs(), kMinRetryMs, kMaxRetryMs);
        }
        // Tested when data arrives, which covers streams that send only comments; with no data at
        // all the read timeout set in run() ends the connection.
        if (ended.empty() && std::chrono::steady_clock::now() - lastSnapshot > kSilenceLimit) {
          ended = "no snapshot for " + std::to_string(kSilenceLimit.count()) + " s";
          stalled_ = true;
        }
        return ended.empty() && !stopping_;
      });
  // The order matters: cancelling from a callback or shutting the socket also gives an HTTP error,
  // so our own reasons are looked at before the library's.
  if (stopping_) {
    return {};
  }
  if (refusal != 0) {
    return refusalReason(refusal, refusalText);
  }
  if (!ended.empty()) {
    return ended;
  }
  if (result.error() == httplib::Error::Success) {
    return "the view closed the stream";
  }
  return failure(result.error(), gotSnapshots);
}

void StreamClient::run() {
  // Lives outside the loop, so that a delay the stream asked for also applies after later failed
  // attempts.
  uint32_t retryMs = static_cast<uint32_t>(kDefaultRetry.count());
  while (!stopping_) {
    httplib::Client client(url_.host, url_.port);
    client.set_connection_timeout(kConnectLimit);
    client.set_read_timeout(kSilenceLimit);
    client.set_write_timeout(kConnectLimit);
    client.set_socket_options([this](int socket) {
      const int copy = fcntl(socket, F_DUPFD_CLOEXEC, 0);
      std::lock_guard lock(mutex_);
      closeSocketCopy();
      socketCopy_ = copy;
      // stop() may have run before this copy existed and found nothing to shut down. As both sides
      // hold the mutex, one of them sees the other's change.
      if (stopping_ && copy >= 0) {
        ::shutdown(copy, SHUT_RDWR);
      }
    });
    if (stopping_) {
      break;
    }
    const std::string reason = follow(client, retryMs);
    {
      std::lock_guard lock(mutex_);
      closeSocketCopy();
    }
    if (stopping_) {
      break;
    }
    // The count is never reset, so after the first snapshot every failure is Lost, not Connecting.
    const bool hadSnapshots = latest().number > 0;
    setStatus(hadSnapshots ? StreamStatus::Phase::Lost : StreamStatus::Phase::Connecting, reason);
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(retryMs), [this] { return stopping_.load(); });
  }
}

} // namespace morvik::top
