// The server against clients that mean harm or behave badly, as real sockets on 127.0.0.1: bodies
// and oversized heads, heads that trickle in, floods of idle connections, foreign Host names,
// requests sent back to back, and a stop while all of that goes on.
#include <morvik-view.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "eventually.h"
#include "raw-client.h"
#include "view-fixture.h"

using namespace morvik::view::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Generous: these only turn a hang into a failure.
constexpr auto kAnswerLimit = 20s;

class HostileClients : public ViewTest {
protected:
  std::string get(const std::string &path, const std::string &host = "127.0.0.1") const {
    return "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
  }

  // A request's first answer, on a connection of its own.
  Answer ask(const std::string &request) const {
    RawClient c(port_);
    EXPECT_TRUE(c.connected());
    c.send(request);
    Answer a;
    EXPECT_TRUE(c.readAnswers(1, kAnswerLimit)) << request;
    takeAnswer(c.received, a);
    return a;
  }

  // Whether a plain client is answered now (the page is not denied).
  bool pageAnswers() const {
    auto c = client();
    c.set_connection_timeout(10, 0);
    auto res = c.Get("/api/robots");
    return res && res->status == 200;
  }
};

// Sends a request head one byte at a time, every `gap`, until told to stop or the server closes.
class Trickler {
public:
  Trickler(uint16_t port, std::chrono::milliseconds gap) : client_(port) {
    thread_ = std::thread([this, gap] {
      const std::string head = "GET /api/robots HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(4000, 'a');
      for (std::size_t i = 0; !stop_ && i < head.size(); ++i) {
        if (client_.sendSome(head.substr(i, 1)) <= 0) {
          break;
        }
        std::this_thread::sleep_for(gap); // the client's own pace, not a wait for the server
      }
      closedByServer_ = client_.readUntilClosed(stop_ ? 0ms : kAnswerLimit);
      done_ = true;
    });
  }
  ~Trickler() {
    stop_ = true;
    thread_.join();
  }
  bool done() const { return done_; }
  bool closedByServer() const { return closedByServer_; }
  const std::string &received() const { return client_.received; }

private:
  RawClient client_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::atomic<bool> closedByServer_{false};
  std::thread thread_;
};

using morvik::testing::eventually;

} // namespace

TEST_F(HostileClients, ABodyIsRefusedBeforeAnyOfItIsRead) {
  // Each request announces a body but sends none of it: a 413 can only come from the head.
  const struct {
    const char *what;
    std::string head;
  } cases[] = {
      {"200 MiB POST", "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 209715200\r\n\r\n"},
      {"chunked POST", "POST /api/robots HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"},
      {"GET with a body", "GET /api/robots HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10\r\n\r\n"},
      {"a command with a body", "POST /api/control/pause HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Morvik-View: 1\r\n"
                                "Content-Length: 5\r\n\r\n"},
  };
  for (const auto &k : cases) {
    RawClient c(port_);
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(c.send(k.head));
    EXPECT_TRUE(c.readUntilClosed(kAnswerLimit)) << k.what << ": the connection is closed after the refusal";
    Answer a;
    ASSERT_TRUE(takeAnswer(c.received, a)) << k.what;
    EXPECT_EQ(a.status, 413) << k.what;
    EXPECT_NE(a.head.find("Connection: close"), std::string::npos) << k.what;
  }

  // A client that pushes its body regardless is cut off long before 64 MiB got through.
  RawClient pusher(port_);
  ASSERT_TRUE(pusher.send("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 67108864\r\n\r\n"));
  const std::string block(1 << 20, 'x');
  std::size_t pushed = 0;
  while (pushed < (64u << 20)) {
    const long sent = pusher.sendSome(block);
    if (sent < 0) {
      break; // reset by the server
    }
    pushed += static_cast<std::size_t>(sent);
    if (sent == 0 && pusher.readUntilClosed(100ms)) {
      break;
    }
  }
  EXPECT_LT(pushed, 64u << 20) << "the server kept reading the body";
  EXPECT_TRUE(pageAnswers());
}

TEST_F(HostileClients, OversizedRequestLinesAndHeadsAreRefusedAndClosed) {
  std::string manyFields = "GET /api/robots HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (int i = 0; i < 100; ++i) {
    manyFields += "X-" + std::to_string(i) + ": 1\r\n";
  }
  manyFields += "\r\n";
  const struct {
    const char *what;
    std::string request;
    int status;
  } cases[] = {
      {"a 16 KiB request line", "GET /" + std::string(16 * 1024, 'a') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 414},
      {"one 20 KiB field", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + std::string(20 * 1024, 'b') + "\r\n\r\n", 431},
      {"100 fields", manyFields, 431},
      {"1 MiB of fields, never ending", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(1 << 20, 'c'), 431},
      {"a malformed request line", "GET\r\n\r\n", 400},
      {"HTTP/2 framing", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", 505},
      {"a field without a colon", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nnonsense\r\n\r\n", 400},
      {"a broken escape", "GET /%zz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400},
      {"a target of another scheme", "GET ftp://127.0.0.1/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400},
  };
  for (const auto &k : cases) {
    RawClient c(port_);
    ASSERT_TRUE(c.connected());
    // The server may answer and close before it took everything: a failed send is expected then.
    std::size_t at = 0;
    while (at < k.request.size()) {
      const long sent = c.sendSome(k.request.substr(at, 64 * 1024));
      if (sent < 0 || (sent == 0 && c.readUntilClosed(50ms))) {
        break;
      }
      at += static_cast<std::size_t>(sent);
    }
    c.readUntilClosed(kAnswerLimit);
    Answer a;
    ASSERT_TRUE(takeAnswer(c.received, a)) << k.what << ": " << c.received.substr(0, 80);
    EXPECT_EQ(a.status, k.status) << k.what;
  }
  EXPECT_TRUE(pageAnswers());
}

TEST_F(HostileClients, OnlyKnownHostNamesAreAnsweredAndNoOriginIsInvited) {
  ASSERT_EQ(morvikViewAllowHost("robots.lab.example"), 0);
  const std::string port = std::to_string(port_);
  const struct {
    std::string request;
    int status;
  } cases[] = {
      {get("/api/robots", "127.0.0.1:" + port), 200},
      {get("/api/robots", "127.0.0.1"), 200},
      {get("/api/robots", "localhost:" + port), 200},
      {get("/api/robots", "LocalHost."), 200},
      {get("/api/robots", "robots.lab.example:" + port), 200},
      {get("/api/robots", "ROBOTS.LAB.EXAMPLE"), 200},
      {get("/api/robots", "evil.example"), 421},
      {get("/api/robots", "evil.example:" + port), 421},
      {get("/", "localhost.evil.example"), 421},
      {get("/events", "robots.lab.example.evil.example"), 421},
      {get("/api/robots", "[::1]:" + port), 421}, // not the address it is bound to
      {get("/api/robots", "10.1.2.3"), 421},
      {get("/api/robots", "127.0.0.1:80:80"), 421},
      {get("/api/robots", ""), 421},
      {"GET /api/robots HTTP/1.1\r\n\r\n", 400},                             // HTTP/1.1 needs a Host
      {"GET /api/robots HTTP/1.1\r\nHost: a\r\nHost: 127.0.0.1\r\n\r\n", 400}, // and only one
      {"GET /api/robots HTTP/1.0\r\n\r\n", 200},                             // HTTP/1.0 may omit it
      // An absolute URL names the host in place of the Host field.
      {"GET http://127.0.0.1:" + port + "/api/robots HTTP/1.1\r\nHost: evil.example\r\n\r\n", 200},
      {"GET http://evil.example/api/robots HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 421},
  };
  for (const auto &k : cases) {
    const Answer a = ask(k.request);
    EXPECT_EQ(a.status, k.status) << k.request;
  }
  // A page of another origin asking with its Origin gets no permission to read the answer.
  const Answer answer = ask("GET /api/robots HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://evil.example\r\n\r\n");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.head.find("Access-Control"), std::string::npos) << answer.head;
  const Answer preflight = ask("OPTIONS /api/control/pause HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                               "Origin: http://evil.example\r\nAccess-Control-Request-Method: POST\r\n\r\n");
  EXPECT_EQ(preflight.status, 405);
  EXPECT_EQ(preflight.head.find("Access-Control"), std::string::npos) << preflight.head;
}

TEST(AllowHost, RefusesWhatIsNoHostName) {
  const struct {
    const char *name;
    int result;
  } cases[] = {{nullptr, -1},          {"", -1},
               {"lab:8080", -1},       {"[::1]", -1},
               {"two words", -1},      {"a/b", -1},
               {"pc-17.lab.example", 0}, {"192.168.7.20", 0},
               {"fe80::1", 0}};
  for (const auto &k : cases) {
    EXPECT_EQ(morvikViewAllowHost(k.name), k.result) << (k.name ? k.name : "NULL");
  }
  EXPECT_EQ(morvikViewAllowHost(std::string(254, 'a').c_str()), -1) << "longer than a DNS name can be";
}

TEST_F(HostileClients, RequestsSentBackToBackAreAnsweredInOrder) {
  for (int count : {2, 5, 8}) {
    const char *paths[] = {"/api/robots", "/view.css", "/nothing-here", "/api/arena",
                           "/view.js",    "/",         "/api",          "/api/robots"};
    const int statuses[] = {200, 200, 404, 200, 200, 200, 404, 200};
    std::string all;
    for (int i = 0; i < count; ++i) {
      all += get(paths[i]);
    }
    RawClient c(port_);
    ASSERT_TRUE(c.send(all)); // in one write: the server sees them all at once
    ASSERT_TRUE(c.readAnswers(static_cast<std::size_t>(count), kAnswerLimit)) << count << " requests";
    const std::vector<Answer> answers = answersIn(c.received);
    ASSERT_EQ(answers.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(answers[i].status, statuses[i]) << "answer " << i << " of " << count;
    }
    EXPECT_NE(answers[1].body.find(".silent"), std::string::npos) << "the css, second";
    EXPECT_NO_THROW(json::parse(answers[0].body));
  }

  // HEAD answers carry no body, so the next answer follows at once; "Connection: close" ends it.
  RawClient c(port_);
  ASSERT_TRUE(c.send("HEAD / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" + get("/view.css") +
                     "GET /api/robots HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n" + get("/")));
  ASSERT_TRUE(c.readUntilClosed(kAnswerLimit)) << "closed after the answer that asked for it";
  std::string bytes = c.received;
  Answer head, css, robots, none;
  ASSERT_TRUE(takeAnswer(bytes, head, true));
  EXPECT_EQ(head.status, 200);
  ASSERT_TRUE(takeAnswer(bytes, css));
  EXPECT_NE(css.body.find(".silent"), std::string::npos);
  ASSERT_TRUE(takeAnswer(bytes, robots));
  EXPECT_NO_THROW(json::parse(robots.body));
  EXPECT_FALSE(takeAnswer(bytes, none)) << "nothing is answered after the close";

  // After a refused request nothing behind it is answered: the client must retry elsewhere.
  RawClient refused(port_);
  ASSERT_TRUE(refused.send("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\n\r\nabc" + get("/api/robots")));
  ASSERT_TRUE(refused.readUntilClosed(kAnswerLimit));
  const std::vector<Answer> answers = answersIn(refused.received);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 413);
}

TEST_F(HostileClients, SlowHeadsAndIdleFloodsNeitherDenyAPageNorLast) {
  // 70 clients trickling a head, a byte every 300 ms, and 200 that connect and send nothing: more
  // than the server keeps open.
  std::vector<std::unique_ptr<Trickler>> slow;
  for (int i = 0; i < 70; ++i) {
    slow.push_back(std::make_unique<Trickler>(port_, 300ms));
  }
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 200; ++i) {
    idle.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(idle.back()->connected());
  }
  // A page still gets in at once, and again.
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(pageAnswers()) << "request " << i;
  }
  // Every trickled head is cut off (408, or closed to make room) long before it could finish.
  EXPECT_TRUE(eventually([&] {
    for (const auto &t : slow) {
      if (!t->done()) {
        return false;
      }
    }
    return true;
  }, 60s)) << "a trickled head is held open";
  // Each was closed by the server: with a 408, or without a word to make room for others.
  for (const auto &t : slow) {
    EXPECT_TRUE(t->closedByServer());
    EXPECT_TRUE(t->received().empty() || t->received().rfind("HTTP/1.1 408 ", 0) == 0) << t->received();
  }
  // The idle ones are closed too, none waits for ever.
  int closed = 0;
  for (const auto &c : idle) {
    closed += c->readUntilClosed(kAnswerLimit) ? 1 : 0;
  }
  EXPECT_EQ(closed, 200);
  EXPECT_TRUE(pageAnswers());
}

TEST_F(HostileClients, StopClosesEveryConnectionWhateverTheClientsDo) {
  std::vector<std::unique_ptr<Trickler>> slow;
  for (int i = 0; i < 5; ++i) {
    slow.push_back(std::make_unique<Trickler>(port_, 200ms));
  }
  RawClient idle(port_);
  RawClient stalledBody(port_);
  ASSERT_TRUE(stalledBody.send("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\nabc"));
  RawClient unreadStream(port_);
  ASSERT_TRUE(unreadStream.send(get("/events")));
  RawClient keptAlive(port_);
  ASSERT_TRUE(keptAlive.send(get("/api/robots")));
  ASSERT_TRUE(keptAlive.readAnswers(1, kAnswerLimit));

  auto stopped = std::async(std::launch::async, [] { morvikViewStop(); });
  // About a second is promised; far more only bounds a hang.
  ASSERT_EQ(stopped.wait_for(10s), std::future_status::ready) << "morvikViewStop waits for a client";
  for (RawClient *c : {&idle, &keptAlive, &unreadStream}) {
    EXPECT_TRUE(c->readUntilClosed(kAnswerLimit)) << "a connection outlived the stop";
  }
  EXPECT_EQ(morvikViewPort(), 0);
  ASSERT_EQ(morvikViewStart(nullptr, port_), 0) << "the port is free again";
}
