// Follows a view's /events stream on a thread of its own: keeps the newest snapshot and the state
// of the connection, and when the stream goes away (the program ended, the network broke, the
// view stopped answering) says why and connects again, until stopped.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "snapshot.h"
#include "stream-status.h"
#include "view-url.h"

namespace httplib {
class Client;
}

namespace morvik::top {

class StreamClient {
public:
  // The view sends ten snapshots a second: this long without one means it is gone.
  static constexpr std::chrono::seconds kSilenceLimit{3};
  static constexpr std::chrono::seconds kConnectLimit{2};
  // Between attempts, unless the stream asked for another delay with "retry:" (bounded).
  static constexpr std::chrono::milliseconds kDefaultRetry{1000};

  struct Latest {
    uint64_t number = 0; // counts the snapshots received, from 1
    std::shared_ptr<const Snapshot> snapshot;
    StreamStatus status;
  };

  // Starts following at once. `changed` is called on the client's thread after every snapshot and
  // every change of the status; it must not block.
  StreamClient(ViewUrl url, std::function<void()> changed);
  ~StreamClient(); // stop()
  StreamClient(const StreamClient &) = delete;
  StreamClient &operator=(const StreamClient &) = delete;

  Latest latest();

  // Ends the connection and the thread; returns once the thread is gone.
  void stop();

private:
  void run();
  // One connection, until it ends; the reason it ended (empty when stopping).
  std::string follow(httplib::Client &client, uint32_t &retryMs);
  void publish(std::shared_ptr<const Snapshot> snapshot, bool live);
  void setStatus(StreamStatus::Phase phase, const std::string &reason);
  void closeSocketCopy(); // under mutex_

  const ViewUrl url_;
  const std::function<void()> changed_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  // A copy of the connection's socket, for stop(): shutting the copy down ends a read in progress
  // without touching the HTTP client's own state from another thread, and while the copy is open
  // its number cannot be reused by another file.
  int socketCopy_ = -1;
  bool stalled_ = false; // the last connection brought no snapshot for the silence limit (client's thread only)
  Latest latest_;
  std::thread thread_;
};

// The local time as the header shows it, "HH:MM:SS".
std::string localClock(std::chrono::system_clock::time_point when);

} // namespace morvik::top
