// Takes a snapshot from its source once per exchange of a packet group, between twenty and a
// hundred times a second (see samplingPeriod()), on a thread of its own, hands the latest
// to every reader and each new one to its listener (the server's streams) as it is taken.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "snapshot-source.h"

namespace morvik::view {

class Sampler {
public:
  struct Snapshot {
    uint64_t number = 0; // counts up from 1
    std::shared_ptr<const std::string> json;
    std::optional<int64_t> wallClockUs; // SwarmSample::wallClockUs
    bool afterControl = false;          // taken at once after a command (see control())
  };

  // Takes the first snapshot before it returns, then one every sampling period.
  explicit Sampler(std::unique_ptr<SnapshotSource> source);
  ~Sampler(); // stops sampling and wakes every waiting reader
  Sampler(const Sampler &) = delete;
  Sampler &operator=(const Sampler &) = delete;

  Snapshot latest();

  // Called with each new snapshot, on the thread that took it, in order; one listener at a time,
  // none with an empty function. When it returns, no call of a listener it replaced is under way.
  using Listener = std::function<void(const Snapshot &)>;
  void setListener(Listener listener);

  // Ends the sampling thread's work from now on (the destructor joins it).
  void stop();
  bool stopping();

  // Hands a command to the source, then takes a snapshot at once so that the next reader sees its
  // effect (a paused replay shows as paused).
  SnapshotSource::ControlReply control(const std::string &command,
                                       const std::map<std::string, std::string> &arguments);

private:
  void run();
  void publish(std::string json, std::optional<int64_t> wallClockUs, bool afterControl);
  // The sampling period the sample just taken asks for.
  std::chrono::microseconds takeSnapshot(bool afterControl = false);

  std::unique_ptr<SnapshotSource> source_;
  std::mutex sampling_; // one sample() at a time, in the order they are published
  Listener listener_;   // guarded by sampling_
  std::mutex mutex_;
  std::condition_variable changed_;
  Snapshot latest_;
  bool stopping_ = false;
  std::thread thread_;
};

} // namespace morvik::view
