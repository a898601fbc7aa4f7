// morvik-top-bench: what following a swarm costs morvik-top, on 100 simulated robots served by the
// real view. Prints the size of one snapshot, the time to read it and to lay out a screen at
// 80x24 and 200x60, what that makes at the view's ten snapshots a second, and how long after the
// view comes back on its port the stream is live again.
//   morvik-top-bench [--rounds N]
#include <morvik-link.h>
#include <morvik-view.h>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "screen-layout.h"
#include "snapshot.h"
#include "stream-client.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace morvik::top;

constexpr int kRobots = 100;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

// Microseconds per call of `work`, the median of `rounds` calls.
template <typename Work> double microsPerCall(int rounds, Work &&work) {
  std::vector<double> times;
  times.reserve(static_cast<size_t>(rounds));
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return median(times);
}

// A snapshot with every robot answering: the view's own, fetched once.
std::string fetchSnapshot() {
  httplib::Client client("127.0.0.1", morvikViewPort());
  for (;;) {
    auto result = client.Get("/api/robots");
    if (result && result->status == 200) {
      Snapshot snapshot;
      std::string error;
      if (parseSnapshot(result->body, snapshot, error) && snapshot.answering == kRobots) {
        return result->body;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the robots' first replies
  }
}

double layoutMicros(const Snapshot &snapshot, int width, int height, int rounds) {
  ScreenInput input;
  input.source = "http://127.0.0.1:8080/";
  input.snapshot = &snapshot;
  input.status.phase = StreamStatus::Phase::Live;
  input.clock = "12:00:00";
  input.width = width;
  input.height = height;
  size_t lines = 0;
  const double us = microsPerCall(rounds, [&] { lines += layoutScreen(input).lines.size(); });
  if (lines == 0) {
    std::abort(); // the work must not be optimised away
  }
  return us;
}

// Milliseconds from the view listening again to the client's first snapshot from it.
double reconnectMillis() {
  const uint16_t port = morvikViewPort();
  std::mutex mutex;
  std::condition_variable changed;
  ViewUrl url;
  std::string error;
  parseViewUrl("http://127.0.0.1:" + std::to_string(port) + "/", url, error);
  StreamClient client(url, [&] { changed.notify_all(); });
  auto waitFor = [&](auto done) {
    std::unique_lock lock(mutex);
    while (!done(client.latest())) {
      changed.wait_for(lock, std::chrono::milliseconds(100));
    }
  };
  waitFor([](const StreamClient::Latest &l) { return l.status.phase == StreamStatus::Phase::Live; });
  morvikViewStop();
  waitFor([](const StreamClient::Latest &l) { return l.status.phase == StreamStatus::Phase::Lost; });
  const uint64_t before = client.latest().number;
  if (morvikViewStart("127.0.0.1", port) != 0) {
    std::fprintf(stderr, "morvik-top-bench: the view did not start again on port %u\n", port);
    std::exit(1);
  }
  const auto start = Clock::now();
  waitFor([&](const StreamClient::Latest &l) {
    return l.status.phase == StreamStatus::Phase::Live && l.number > before;
  });
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv) {
  int rounds = 2000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--rounds N]\n", argv[0]);
      return 2;
    }
  }
  std::vector<int32_t> addresses;
  for (int i = 0; i < kRobots; ++i) {
    addresses.push_back(3000 + i);
  }
  setLowCpuPacing(1);
  startCommunication(addresses.data(), kRobots);
  if (morvikViewStart("127.0.0.1", 0) != 0) {
    stopCommunication();
    return 1;
  }
  const std::string text = fetchSnapshot();
  Snapshot snapshot;
  std::string error;
  const double parse = microsPerCall(rounds, [&] { parseSnapshot(text, snapshot, error); });
  const double small = layoutMicros(snapshot, 80, 24, rounds);
  const double large = layoutMicros(snapshot, 200, 60, rounds);
  std::printf("morvik-top, %d robots, median of %d rounds\n", kRobots, rounds);
  std::printf("  snapshot                 %8zu bytes\n", text.size());
  std::printf("  read the snapshot        %8.1f us\n", parse);
  std::printf("  lay out 80x24            %8.1f us\n", small);
  std::printf("  lay out 200x60           %8.1f us\n", large);
  std::printf("  at 10 snapshots/s        %8.3f %% of one core (read and 200x60 layout)\n", (parse + large) * 10 / 1e4);
  double reconnect[5];
  for (double &ms : reconnect) {
    ms = reconnectMillis();
  }
  std::printf("  live again after the view returns: %.0f ms median of 5 (%.0f .. %.0f)\n",
              median(std::vector<double>(std::begin(reconnect), std::end(reconnect))),
              *std::min_element(std::begin(reconnect), std::end(reconnect)),
              *std::max_element(std::begin(reconnect), std::end(reconnect)));
  morvikViewStop();
  stopCommunication();
  return 0;
}
