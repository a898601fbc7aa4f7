// The server under faults: refused starts, many pages, and browsers that stop reading or vanish.
#include <morvik-view.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "eventually.h"
#include "output-capture.h"
#include "view-fixture.h"

using namespace morvik::view::testing;
using namespace std::chrono_literals;

namespace {

constexpr int kMaxStreams = 48; // the view's limit of open event streams

class ServerFaults : public ViewTest {};

// A TCP connection that sent a request for the event stream and then does what the test says.
int openRawStream(uint16_t port, int receiveBuffer) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (receiveBuffer > 0) {
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  const char request[] = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  (void)!write(fd, request, sizeof request - 1);
  return fd;
}

// Keeps an event stream open, counting events, until `release` is set.
struct Page {
  std::atomic<int> events{0};
  int status = 0;
  std::thread thread;
};

void fetchStream(httplib::Client &c, Page &page, const std::atomic<bool> &release);

// With `retryWhileFull`, a page told 503 asks again (as EventSource does) until it gets the stream.
void openPage(Page &page, uint16_t port, const std::atomic<bool> &release, bool retryWhileFull = false) {
  page.thread = std::thread([&page, port, &release, retryWhileFull] {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(10, 0);
    for (;;) {
      page.status = 0;
      fetchStream(c, page, release);
      if (!(retryWhileFull && page.status == 503 && !release.load())) {
        return;
      }
      std::this_thread::sleep_for(50ms);
    }
  });
}

void fetchStream(httplib::Client &c, Page &page, const std::atomic<bool> &release) {
  {
    auto res = c.Get(
        "/events",
        [&](const httplib::Response &r) {
          page.status = r.status;
          return true;
        },
        [&](const char *data, size_t length) {
          for (size_t i = 0; i + 1 < length; ++i) {
            if (data[i] == '\n' && data[i + 1] == '\n') {
              ++page.events;
            }
          }
          return !release.load();
        });
    if (res && page.status == 0) {
      page.status = res->status;
    }
  }
}

using morvik::testing::eventually;

} // namespace

TEST_F(ServerFaults, RefusedStartsSayWhyInOneLine) {
  // A port another program holds.
  const int holder = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr *>(&at), sizeof at), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  socklen_t length = sizeof at;
  getsockname(holder, reinterpret_cast<sockaddr *>(&at), &length);
  const uint16_t taken = ntohs(at.sin_port);

  {
    OutputCapture err(stderr);
    EXPECT_EQ(morvikViewStart(nullptr, 0), -1);
    EXPECT_NE(err.text().find("already serving"), std::string::npos) << err.text();
  }
  morvikViewStop();
  EXPECT_EQ(morvikViewPort(), 0);

  const std::string takenText = std::to_string(taken);
  const struct {
    const char *address;
    uint16_t port;
    std::string says;
  } cases[] = {{nullptr, taken, "127.0.0.1:" + takenText + ": port " + takenText + " is in use"},
               {"robots.example", 0, "'robots.example': not a numeric IPv4 or IPv6 address"},
               {"300.1.1.1", 0, "not a numeric"},
               {"", 0, "not a numeric"},
               {"192.0.2.1", 0, "192.0.2.1 is not an address of this machine"}};
  for (const auto &k : cases) {
    OutputCapture err(stderr);
    EXPECT_EQ(morvikViewStart(k.address, k.port), -1) << (k.address ? k.address : "NULL");
    const std::string text = err.text();
    EXPECT_NE(text.find(k.says), std::string::npos) << text;
    EXPECT_EQ(text.rfind("morvik-view: cannot serve on ", 0), 0u) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << "one line: " << text;
    EXPECT_EQ(morvikViewPort(), 0);
  }
  close(holder);

  // After refusals the view starts normally, also on an IPv6 loopback and by name.
  for (const char *address : {"::1", "localhost", "127.0.0.1"}) {
    ASSERT_EQ(morvikViewStart(address, 0), 0) << address;
    httplib::Client c(std::string(address) == "::1" ? "::1" : "127.0.0.1", morvikViewPort());
    auto res = c.Get("/api/robots");
    ASSERT_TRUE(res) << address;
    EXPECT_EQ(res->status, 200);
    morvikViewStop();
  }
  ASSERT_EQ(morvikViewStart(nullptr, 0), 0);
  port_ = morvikViewPort();
}

TEST_F(ServerFaults, TwentyPagesAtOnceEachGetTheStream) {
  std::atomic<bool> release{false};
  Page pages[20];
  for (Page &page : pages) {
    openPage(page, port_, release);
  }
  const bool all = eventually(
      [&] {
        for (Page &page : pages) {
          if (page.events < 5) {
            return false;
          }
        }
        return true;
      },
      60s);
  release = true;
  for (Page &page : pages) {
    page.thread.join();
    EXPECT_EQ(page.status, 200);
  }
  EXPECT_TRUE(all) << "every one of 20 open pages receives the snapshots";
}

TEST_F(ServerFaults, PagesThatCloseGiveTheirStreamBack) {
  for (int round = 0; round < 2; ++round) {
    std::atomic<bool> release{false};
    std::vector<Page> pages(kMaxStreams);
    // A closed page's stream is noticed at its next event: the second round's pages may be told
    // 503 for a moment and ask again, but every one of them must get a stream.
    for (Page &page : pages) {
      openPage(page, port_, release, round > 0);
    }
    const bool all = eventually(
        [&] {
          for (Page &page : pages) {
            if (page.events < 1) {
              return false;
            }
          }
          return true;
        },
        60s);
    EXPECT_TRUE(all) << "round " << round << ": streams of closed pages were not given back";
    if (all) {
      // One page too many is told so at once, rather than waiting for a worker.
      httplib::Client extra("127.0.0.1", port_);
      auto res = extra.Get("/events");
      EXPECT_TRUE(res && res->status == 503) << "the page one too many";
    }
    release = true;
    for (Page &page : pages) {
      page.thread.join();
    }
    if (!all) {
      return;
    }
  }
}

TEST_F(ServerFaults, AStalledOrVanishedBrowserBlocksNobodyAndIsDropped) {
  // Stalled: asks for the stream and never reads it, with a small receive window.
  const int stalled = openRawStream(port_, 4096);
  ASSERT_GE(stalled, 0);
  // Vanished: asks and closes at once; the server finds out when it writes.
  const int vanished = openRawStream(port_, 0);
  ASSERT_GE(vanished, 0);
  close(vanished);

  // With the stalled one, these take every stream there is.
  std::atomic<bool> release{false};
  std::vector<Page> pages(kMaxStreams - 1);
  for (Page &page : pages) {
    openPage(page, port_, release);
  }
  EXPECT_TRUE(eventually(
      [&] {
        for (Page &page : pages) {
          if (page.events < 10) {
            return false;
          }
        }
        return true;
      },
      60s))
      << "a stalled browser slowed the other pages";
  EXPECT_EQ(snapshot()["robots"].size(), addresses_.size());

  // The stalled browser holds its stream until the server gives up on it (send buffer full, then
  // the write timeout); then a new page finds room.
  auto probe = [&] {
    httplib::Client c("127.0.0.1", port_);
    int status = 0;
    c.Get(
        "/events",
        [&](const httplib::Response &r) {
          status = r.status;
          return false;
        },
        [](const char *, size_t) { return false; });
    return status;
  };
  EXPECT_EQ(probe(), 503);
  EXPECT_TRUE(eventually([&] { return probe() == 200; }, 90s, 20ms)) << "the stalled browser is never dropped";
  release = true;
  for (Page &page : pages) {
    page.thread.join();
  }
  close(stalled);
}

TEST_F(ServerFaults, StopReturnsWhileABrowserHoldsItsStreamUnread) {
  const int stalled = openRawStream(port_, 4096);
  ASSERT_GE(stalled, 0);
  std::atomic<bool> release{false};
  Page page;
  openPage(page, port_, release);
  EXPECT_TRUE(eventually([&] { return page.events >= 2; }, 30s));

  auto stopped = std::async(std::launch::async, [] { morvikViewStop(); });
  EXPECT_EQ(stopped.wait_for(30s), std::future_status::ready) << "morvikViewStop hangs on open streams";
  stopped.wait();
  page.thread.join();
  close(stalled);
  EXPECT_EQ(morvikViewPort(), 0);

  // And the port is free for the next start.
  ASSERT_EQ(morvikViewStart(nullptr, port_), 0);
  EXPECT_EQ(morvikViewPort(), port_);
}
