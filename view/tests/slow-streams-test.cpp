// Event streams to pages on slow links: a real socket with a small receive window, read below the
// stream's rate. Such a page skips to the newest snapshot instead of being queued for, and is
// never dropped while it reads at all.
#include <nlohmann/json.hpp>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "raw-client.h"
#include "view-fixture.h"
#include "view-instance.h"

using namespace morvik::view::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// A page on a slow link: takes `step` bytes every `pace` until it has `target` bytes.
struct SlowPage {
  SlowPage(uint16_t port, std::size_t step, std::chrono::milliseconds pace, std::size_t target)
      : client(port), step(step), pace(pace), target(target) {}

  void run() {
    const int window = 16 * 1024;
    setsockopt(client.fd(), SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    // HTTP/1.0: the events come unframed, one "data: ...\n\n" after the other.
    if (!client.send("GET /events HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n")) {
      closed = true;
    }
    std::string bytes;
    std::vector<char> buffer(step);
    while (!closed && received < target) {
      pollfd p{client.fd(), POLLIN, 0};
      if (poll(&p, 1, 30000) <= 0) {
        break; // nothing for far longer than any stall: the check below fails
      }
      const ssize_t got = recv(client.fd(), buffer.data(), buffer.size(), 0);
      if (got <= 0) {
        closed = true;
        break;
      }
      received += static_cast<std::size_t>(got);
      bytes.append(buffer.data(), static_cast<std::size_t>(got));
      takeEvents(bytes);
      std::this_thread::sleep_for(pace); // the link's pace, not a wait for the server
    }
    done = true;
  }

  void takeEvents(std::string &bytes) {
    for (std::size_t end = bytes.find("\n\n"); end != std::string::npos; end = bytes.find("\n\n")) {
      const std::size_t data = bytes.find("data: ");
      if (data != std::string::npos && data < end) {
        const json event = json::parse(bytes.substr(data + 6, end - data - 6), nullptr, false);
        if (event.is_discarded() || !event.contains("time_us")) {
          ++broken;
        } else {
          times.push_back(event["time_us"].get<int64_t>());
          largest = std::max(largest, end - data + 2);
        }
      }
      bytes.erase(0, end + 2);
    }
  }

  // The longest gap between two events it got: a skipped snapshot leaves one of two periods.
  int64_t longestGapUs() const {
    int64_t gap = 0;
    for (std::size_t i = 1; i < times.size(); ++i) {
      gap = std::max(gap, times[i] - times[i - 1]);
    }
    return gap;
  }

  RawClient client;
  const std::size_t step;
  const std::chrono::milliseconds pace;
  const std::size_t target;
  std::size_t received = 0;
  std::size_t largest = 0; // the largest event, in bytes
  int broken = 0;
  std::vector<int64_t> times;
  bool closed = false;
  std::atomic<bool> done{false};
};

class SlowStreams : public ViewTest {
protected:
  SlowStreams() { addresses_ = consecutiveAddresses(100); } // about 30 KB a snapshot, 300 KB/s
};

} // namespace

TEST_F(SlowStreams, PagesReadingBelowTheRateSkipToTheNewestAndAreNeverDropped) {
  // One page takes about half the stream's rate, one about a sixth; each far more than the
  // socket buffers hold, and past the stall time.
  const std::size_t stream = snapshot().dump().size() * 10; // bytes a second
  SlowPage half(port_, stream / 20, 100ms, 512 * 1024);
  SlowPage sixth(port_, stream / 60, 100ms, 256 * 1024);
  std::thread a([&] { half.run(); });
  std::thread b([&] { sixth.run(); });
  std::size_t mostHeld = 0;
  while (!half.done || !sixth.done) {
    mostHeld = std::max(mostHeld, morvik::view::streamBytesHeld());
    std::this_thread::sleep_for(10ms); // sampling what the streams hold while they run
  }
  a.join();
  b.join();
  for (const SlowPage *page : {&half, &sixth}) {
    EXPECT_FALSE(page->closed) << "a page that reads was dropped after " << page->received << " bytes";
    EXPECT_GE(page->received, page->target);
    EXPECT_EQ(page->broken, 0) << "an event was cut or mixed with another";
    EXPECT_GT(page->times.size(), 5u);
    EXPECT_GT(page->longestGapUs(), 150'000) << "no snapshot was skipped: the page was queued for";
  }
  // Each stream holds at most the event it writes and the newest one waiting.
  const std::size_t largest = std::max(half.largest, sixth.largest);
  EXPECT_LE(mostHeld, 2 * 2 * (largest + 64)) << "largest event " << largest;
}
