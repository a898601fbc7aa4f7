/*
 * Runs one thread that samples the source at deadlines, turns each sample into JSON and hands it
 * to readers and the listener. sampling_ is held from the sample through the listener call, which
 * keeps snapshots in number order. mutex_ covers just latest_ and stopping_, so readers need not
 * wait for a sample. Where both are held, sampling_ is taken first.
 */
#include "sampler.h"

#include "sampling-period.h"
#include "snapshot-json.h"

namespace morvik::view {

Sampler::Sampler(std::unique_ptr<SnapshotSource> source) : source_(std::move(source)) {
  (void)takeSnapshot();
  thread_ = std::thread([this] { run(); });
}

Sampler::~Sampler() {
  stop();
  thread_.join();
}

void Sampler::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
}

bool Sampler::stopping() {
  std::lock_guard lock(mutex_);
  return stopping_;
}

Sampler::Snapshot Sampler::latest() {
  std::lock_guard lock(mutex_);
  return latest_;
}

void Sampler::publish(std::string json, std::optional<int64_t> wallClockUs, bool afterControl) {
  auto shared = std::make_shared<const std::string>(std::move(json));
  Snapshot published;
  {
    std::lock_guard lock(mutex_);
    latest_.number += 1;
    latest_.json = std::move(shared);
    latest_.wallClockUs = wallClockUs;
    latest_.afterControl = afterControl;
    published = latest_;
  }
  changed_.notify_all();
  // Called with sampling_ still held by takeSnapshot() but mutex_ released: a listener may call
  // latest(), but setListener() would lock sampling_ twice.
  if (listener_) {
    listener_(published);
  }
}

void Sampler::setListener(Listener listener) {
  std::lock_guard lock(sampling_);
  listener_ = std::move(listener);
}

std::chrono::microseconds Sampler::takeSnapshot(bool afterControl) {
  std::lock_guard lock(sampling_);
  const SwarmSample sample = source_->sample();
  publish(snapshotJson(sample), sample.wallClockUs, afterControl);
  return samplingPeriod(sample.registered, sample.exchangesPerSecond);
}

SnapshotSource::ControlReply Sampler::control(const std::string &command,
                                              const std::map<std::string, std::string> &arguments) {
  SnapshotSource::ControlReply reply = source_->control(command, arguments);
  if (reply.status == 200) {
    takeSnapshot(true);
  }
  return reply;
}

void Sampler::run() {
  // Paced by deadlines, not by sleeping a period after each sample, so that the rate holds; the
  // period follows the swarm's packet groups (see samplingPeriod()).
  std::chrono::microseconds period = kSlowestSamplingPeriod;
  auto next = std::chrono::steady_clock::now() + period;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // Each publish wakes this wait too; the predicate sends it back until the deadline or a
      // stop.
      if (changed_.wait_until(lock, next, [this] { return stopping_; })) {
        return;
      }
    }
    period = takeSnapshot();
    next += period;
    const auto now = std::chrono::steady_clock::now();
    if (next < now) {
      // With a 10 ms period, a sample due at 100 and done at 125 makes next 110, already past, so
      // it becomes 135.
      next = now + period; // fell behind (a stopped debugger, a loaded machine): skip, don't burst
    }
  }
}

} // namespace morvik::view
