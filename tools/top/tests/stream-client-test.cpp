// The stream client against a small server of the test's own that speaks like the view (and,
// for the failures, unlike it): snapshots arrive, a view that goes away is reported and found
// again on its port, and addresses that are no view say why.
#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "stream-client.h"

namespace morvik::top {
namespace {

using namespace std::chrono_literals;

// Generous: only catches a hang. Every wait ends on the event it waits for.
constexpr auto kHang = 30s;

// The address is the only thing that differs between two snapshots, so the tests use it to tell
// which one has arrived.
std::string snapshotOf(int address) {
  return R"({"time_us":1,"source":"sim","base_station":0,"registered":1,"answering":1,"robots":[{"address":)" +
         std::to_string(address) + R"(,"state":"ok","link_quality":100}]})";
}

// Serves /events as the view does (retry, then one event per snapshot pushed), or answers as
// `events` says when set.
class FakeView {
public:
  // Port 0 takes any free port, and a given port serves to come back where an earlier view was. If
  // binding fails, port_ stays -1, which the tests check before they go on. The handler is set
  // before the thread starts, so the first request already finds it.
  explicit FakeView(int port = 0, std::function<void(const httplib::Request &, httplib::Response &)> events = {}) {
    if (events) {
      server_.Get("/events", events);
    } else {
      server_.Get("/events", [this](const httplib::Request &, httplib::Response &res) { stream(res); });
    }
    if (port == 0) {
      port_ = server_.bind_to_any_port("127.0.0.1");
    } else if (server_.bind_to_port("127.0.0.1", port)) {
      port_ = port;
    }
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Waits until the server really runs, so that a stop() soon after cannot come before the
    // listening has begun. Without a port it never will run, hence the second condition.
    while (!server_.is_running() && port_ > 0) {
      std::this_thread::yield(); // listen_after_bind has not started yet
    }
  }
  ~FakeView() { stop(); }

  int port() const { return port_; }

  // Keeps only the latest text and counts it. Two pushes in quick succession may therefore reach a
  // client as one event, the later one.
  void push(const std::string &json) {
    {
      std::lock_guard lock(mutex_);
      latest_ = json;
      ++number_;
    }
    changed_.notify_all();
  }

  // The flag is set first and the waiting streams are woken, so that they end by themselves while
  // the server shuts down. After the join the thread is no longer joinable, so a second call, such
  // as the destructor's after an explicit stop, does nothing more.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
  }

private:
  void stream(httplib::Response &res) {
    // `sent` and `first` belong to one connection, and `mutable` lets the lambda keep them from
    // call to call. A client that connects anew starts at 0 and so gets the latest snapshot at
    // once if there is one.
    res.set_chunked_content_provider("text/event-stream", [this, sent = 0, first = true](size_t, httplib::DataSink &sink) mutable {
      if (first) {
        first = false;
        // In an event stream this field sets how long to wait before reconnecting, here 100 ms,
        // which keeps the reconnection tests short.
        const std::string retry = "retry: 100\n\n";
        return sink.write(retry.data(), retry.size());
      }
      std::unique_lock lock(mutex_);
      // The time limit gives control back to the server now and then; without it, a connection
      // whose client has gone would wait here until the next push.
      changed_.wait_for(lock, 200ms, [&] { return stopping_ || number_ > sent; });
      // Returning false ends the stream, which the client sees as a view that went away.
      if (stopping_) {
        return false;
      }
      if (number_ == sent) {
        return true; // the server checks the connection and asks again
      }
      sent = number_;
      // One data line and an empty line make one event. The text must hold no line break of its
      // own, which would cut the data short.
      const std::string event = "data: " + latest_ + "\n\n";
      return sink.write(event.data(), event.size());
    });
  }

  httplib::Server server_;
  int port_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string latest_;
  // The number of snapshots pushed so far; a stream compares it with its own `sent` to see whether
  // there is something new.
  int number_ = 0;
  bool stopping_ = false;
};

// Uses EXPECT since ASSERT returns without a value and so cannot stand in a function that returns
// one. A failure is still reported, and the test goes on with the URL as it is.
ViewUrl urlFor(int port) {
  ViewUrl url;
  std::string error;
  EXPECT_TRUE(parseViewUrl("http://127.0.0.1:" + std::to_string(port) + "/", url, error)) << error;
  return url;
}

// A client and a way to wait for what it reports.
class Watcher {
public:
  // The callback only counts the change and wakes the waiting test; the state itself is fetched in
  // waitFor through latest(). It takes the lock because it may run on another thread than the
  // test.
  explicit Watcher(int port)
      : client_(urlFor(port), [this] {
          std::lock_guard lock(mutex_);
          ++changes_;
          changed_.notify_all();
        }) {}

  // Waits until `done` holds for the client's latest state; false after kHang.
  bool waitFor(const std::function<bool(const StreamClient::Latest &)> &done) {
    std::unique_lock lock(mutex_);
    // One deadline for the whole wait: a client that keeps reporting changes without ever meeting
    // the condition cannot put it off.
    const auto deadline = std::chrono::steady_clock::now() + kHang;
    for (;;) {
      lock.unlock();
      const StreamClient::Latest latest = client_.latest();
      lock.lock();
      if (done(latest)) {
        return true;
      }
      const int seen = changes_;
      if (!changed_.wait_until(lock, deadline, [&] { return changes_ != seen; })) {
        return false;
      }
    }
  }

  StreamClient &client() { return client_; }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int changes_ = 0;
  // Must stay the last member: it is then built after the mutex, the condition variable and the
  // count that its callback uses, and destroyed before them.
  StreamClient client_;
};

// The tests run from left to right, so the snapshot is looked into only when there is one, and its
// first robot only when it has exactly one. A stream that is lost does not count, even while its
// last snapshot is still held.
bool showsRobot(const StreamClient::Latest &latest, int address) {
  return latest.status.phase == StreamStatus::Phase::Live && latest.snapshot && latest.snapshot->robots.size() == 1 &&
         latest.snapshot->robots[0].address == address;
}

TEST(StreamClient, FollowsTheSnapshots) {
  FakeView view;
  ASSERT_GT(view.port(), 0);
  // Pushed before the client connects, so the first snapshot is one that was already there; the
  // second, below, arrives on the open stream.
  view.push(snapshotOf(1));
  Watcher watcher(view.port());
  ASSERT_TRUE(watcher.waitFor([](const auto &l) { return showsRobot(l, 1); }));
  const uint64_t first = watcher.client().latest().number;
  view.push(snapshotOf(2));
  ASSERT_TRUE(watcher.waitFor([](const auto &l) { return showsRobot(l, 2); }));
  // The number must grow with a new snapshot, so a reader can tell it from the one it already has.
  EXPECT_GT(watcher.client().latest().number, first);
  EXPECT_TRUE(watcher.client().latest().status.reason.empty());
}

TEST(StreamClient, SaysTheStreamIsLostAndReconnectsOnTheSamePort) {
  auto view = std::make_unique<FakeView>();
  const int port = view->port();
  ASSERT_GT(port, 0);
  view->push(snapshotOf(1));
  Watcher watcher(port);
  ASSERT_TRUE(watcher.waitFor([](const auto &l) { return showsRobot(l, 1); }));

  // Destroying the view stops its server and joins its thread, so afterwards the open stream has
  // ended and the port is free.
  view.reset(); // the view's program ends
  ASSERT_TRUE(watcher.waitFor([](const auto &l) { return l.status.phase == StreamStatus::Phase::Lost; }));
  // A copy of the state at the time of the loss, to compare with the state after further failed
  // attempts.
  StreamClient::Latest lost = watcher.client().latest();
  EXPECT_FALSE(lost.status.reason.empty());
  EXPECT_EQ(lost.status.since.size(), 8u) << lost.status.since; // HH:MM:SS
  ASSERT_TRUE(lost.snapshot);
  EXPECT_EQ(lost.snapshot->robots.at(0).address, 1) << "the last snapshot stays for the screen";

  // Attempts while nothing listens keep the stream lost, and the time it was lost.
  ASSERT_TRUE(watcher.waitFor([](const auto &l) { return l.status.reason == "cannot connect"; }));
  // A new reason must not move the time: it says when the stream was lost, not when the last
  // attempt failed.
  EXPECT_EQ(watcher.client().latest().status.since, lost.status.since);

  FakeView again(port); // started again on its port
  // If the port could not be taken again, port() is -1, and the client would look for a view that
  // is not there.
  ASSERT_EQ(again.port(), port);
  again.push(snapshotOf(2));
  ASSERT_TRUE(watcher.waitFor([](const auto &l) { return showsRobot(l, 2); }));
  EXPECT_TRUE(watcher.client().latest().status.reason.empty());
}

// A server that answers but is no view. The answer is given to FakeView as its handler for
// /events, in place of the stream.
struct NotAView {
  const char *name;
  std::function<void(const httplib::Request &, httplib::Response &)> answer;
  const char *reason;
};

class StreamClientNotAView : public ::testing::TestWithParam<NotAView> {};

// The client never had a snapshot, so the phase must stay Connecting; Lost is for a stream that
// once worked. The number 0 and the empty snapshot confirm that nothing of the answer was taken
// over.
TEST_P(StreamClientNotAView, SaysWhyAndKeepsTrying) {
  FakeView server(0, GetParam().answer);
  ASSERT_GT(server.port(), 0);
  Watcher watcher(server.port());
  ASSERT_TRUE(watcher.waitFor([](const auto &l) { return !l.status.reason.empty(); }));
  const StreamClient::Latest latest = watcher.client().latest();
  EXPECT_EQ(latest.status.phase, StreamStatus::Phase::Connecting);
  EXPECT_EQ(latest.status.reason, GetParam().reason);
  EXPECT_EQ(latest.number, 0u);
  EXPECT_FALSE(latest.snapshot);
}

// For an HTTP error the reason is the status and the first line of a plain text body; an HTML page
// is not quoted, and 404 has a text of its own. With status 200 the content type is judged first,
// then the events: "hello" does reach the snapshot reader and fails as JSON. A line that starts
// with a colon is a comment in an event stream, so AnEmptyStream closes without any event.
INSTANTIATE_TEST_SUITE_P(
    Answers, StreamClientNotAView,
    ::testing::Values(
        NotAView{"NotFound", [](const httplib::Request &, httplib::Response &res) { res.status = 404; },
                 "HTTP 404: no live view here"},
        NotAView{"NotFoundWithAPage",
                 [](const httplib::Request &, httplib::Response &res) {
                   res.status = 404;
                   res.set_content("<html><body>Not Found</body></html>", "text/html");
                 },
                 "HTTP 404: no live view here"},
        NotAView{"RefusedHostName",
                 [](const httplib::Request &, httplib::Response &res) {
                   res.status = 403;
                   // The second line, "more", is there to show that only the first one gets into
                   // the reason.
                   res.set_content("host name not allowed: start the view with --allow-host NAME\nmore\n", "text/plain");
                 },
                 "HTTP 403: host name not allowed: start the view with --allow-host NAME"},
        NotAView{"TooManyPages",
                 [](const httplib::Request &, httplib::Response &res) {
                   res.status = 503;
                   res.set_content("too many open pages\n", "text/plain");
                 },
                 "HTTP 503: too many open pages"},
        NotAView{"APage",
                 [](const httplib::Request &, httplib::Response &res) { res.set_content("<html></html>", "text/html"); },
                 "not an event stream (text/html)"},
        NotAView{"OtherEvents",
                 [](const httplib::Request &, httplib::Response &res) {
                   res.set_content("data: hello\n\n", "text/event-stream");
                 },
                 "not a view's snapshot: not JSON"},
        NotAView{"AnEmptyStream",
                 [](const httplib::Request &, httplib::Response &res) { res.set_content(": nothing\n\n", "text/event-stream"); },
                 "the view closed the stream"}),
    [](const ::testing::TestParamInfo<NotAView> &info) { return std::string(info.param.name); });

TEST(StreamClient, NothingListening) {
  int port = 0;
  {
    // Takes a free port and gives it back at the end of the block, which leaves a port number
    // where nothing listens.
    FakeView gone;
    port = gone.port();
  }
  Watcher watcher(port);
  ASSERT_TRUE(watcher.waitFor([](const auto &l) { return !l.status.reason.empty(); }));
  EXPECT_EQ(watcher.client().latest().status.phase, StreamStatus::Phase::Connecting);
  EXPECT_EQ(watcher.client().latest().status.reason, "cannot connect");
}

// A view that stops sending (a stopped process, a broken network) is lost after the silence
// limit, though its connection never closes.
TEST(StreamClient, AViewThatFallsSilentIsLost) {
  // These three are declared before the view because its handler uses them by reference: they must
  // outlive its server threads.
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  FakeView view(0, [&](const httplib::Request &, httplib::Response &res) {
    // Sends one snapshot per connection and then only waits. Returning true without writing keeps
    // the connection open and silent, so the client has to notice the silence by itself.
    res.set_chunked_content_provider("text/event-stream", [&, sent = false](size_t, httplib::DataSink &sink) mutable {
      if (!sent) {
        sent = true;
        const std::string event = "data: " + snapshotOf(9) + "\n\n";
        return sink.write(event.data(), event.size());
      }
      std::unique_lock lock(mutex);
      released.wait_for(lock, 200ms, [&] { return release; });
      return !release;
    });
  });
  Watcher watcher(view.port());
  ASSERT_TRUE(watcher.waitFor([](const auto &l) { return showsRobot(l, 9); }));
  // Waits for the client's own silence limit to pass, so this test takes at least that long, and
  // the limit must stay below kHang.
  ASSERT_TRUE(watcher.waitFor([](const auto &l) { return l.status.phase == StreamStatus::Phase::Lost; }));
  EXPECT_EQ(watcher.client().latest().status.reason, "the stream ended or went silent");
  {
    std::lock_guard lock(mutex);
    // Lets the waiting handler end its stream, so that the server can finish when the view is
    // destroyed.
    release = true;
  }
  released.notify_all();
}

// A view that goes on sending keep-alive comments but no snapshot is lost too: its last snapshot is
// no longer the robots' present state.
TEST(StreamClient, AViewThatSendsOnlyKeepAlivesIsLost) {
  std::atomic<bool> stopping{false};
  FakeView view(0, [&](const httplib::Request &, httplib::Response &res) {
    res.set_chunked_content_provider("text/event-stream", [&, sent = false](size_t, httplib::DataSink &sink) mutable {
      if (sent) {
        std::this_thread::sleep_for(100ms); // the fake view's keep-alive period, not a wait of the test
      }
      const std::string text = sent ? ": keep-alive\n" : "data: " + snapshotOf(9) + "\n\n";
      sent = true;
      return !stopping && sink.write(text.data(), text.size());
    });
  });
  Watcher watcher(view.port());
  ASSERT_TRUE(watcher.waitFor([](const auto &l) { return showsRobot(l, 9); }));
  ASSERT_TRUE(watcher.waitFor([](const auto &l) { return l.status.phase == StreamStatus::Phase::Lost; }));
  EXPECT_EQ(watcher.client().latest().status.reason, "no snapshot for 3 s");
  // Connected again, the view hands out the same one snapshot: that alone does not make it live.
  ASSERT_TRUE(watcher.waitFor([](const auto &l) { return l.number >= 2; }));
  EXPECT_EQ(watcher.client().latest().status.phase, StreamStatus::Phase::Lost);
  stopping = true;
}

// stop() ends a stream in the middle, and one that is waiting between attempts.
TEST(StreamClient, StopsWhileStreamingAndWhileWaiting) {
  FakeView view;
  view.push(snapshotOf(1));
  {
    Watcher watcher(view.port());
    ASSERT_TRUE(watcher.waitFor([](const auto &l) { return showsRobot(l, 1); }));
    // Stops while the stream is open and the view has nothing new to send, so the client must
    // break off a read that is waiting for data.
    watcher.client().stop();
    watcher.client().stop(); // twice is harmless
  }
  int port = view.port();
  // Stopped but not destroyed: its port is now closed, so the next client only meets failed
  // attempts. The destructor's later call finds nothing left to do.
  view.stop();
  Watcher waiting(port);
  // A reason shows that at least one attempt has failed, so the stop below comes while the client
  // is between attempts or in a further one.
  ASSERT_TRUE(waiting.waitFor([](const auto &l) { return !l.status.reason.empty(); }));
  waiting.client().stop();
  // No attempt succeeded, so no snapshot may have been counted.
  EXPECT_EQ(waiting.client().latest().number, 0u);
}

} // namespace
} // namespace morvik::top
