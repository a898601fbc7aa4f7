// The server against clients that mean harm or behave badly, as real sockets on 127.0.0.1: bodies
// and oversized heads, heads that trickle in, floods of idle connections, foreign Host names,
// requests sent back to back, and a stop while all of that goes on.
#include <morvik-view.h>

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstring>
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
using namespace std::string_literals;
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

TEST_F(HostileClients, NulsSpacesAndAbsoluteTargetsAreChecked) {
  const struct {
    const char *what;
    std::string request;
    int status;
  } cases[] = {
      {"a NUL in Host", "GET /api/robots HTTP/1.1\r\nHost: 127.0.0.1\0.evil.example\r\n\r\n"s, 400},
      {"a raw NUL in the target", "GET /api\0/robots HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"s, 400},
      {"a raw space in the target", get("/api /robots"), 400},
      {"a tab in the target", get("/api\t/robots"), 400},
      {"userinfo in the authority", "GET http://127.0.0.1@evil.example/api/robots HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400},
      {"an empty authority", "GET http:///api/robots HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400},
      {"an escape in the authority", "GET http://127.0.0.1%2f/api/robots HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400},
      {"a foreign authority without Host", "GET http://evil.example/api/robots HTTP/1.0\r\n\r\n", 421},
      {"the own authority without Host", "GET http://127.0.0.1/api/robots HTTP/1.0\r\n\r\n", 200},
  };
  for (const auto &k : cases) {
    EXPECT_EQ(ask(k.request).status, k.status) << k.what;
  }
}

TEST_F(HostileClients, MoreAnswersThanASocketHoldsAreAllSent) {
  // 24 answers of the page's script do not fit the socket's buffers at once: the server must go
  // on with the requests behind them as the client reads.
  constexpr std::size_t kRequests = 24;
  std::string all;
  for (std::size_t i = 0; i < kRequests; ++i) {
    all += get("/view.js");
  }
  RawClient c(port_);
  ASSERT_TRUE(c.send(all));
  ASSERT_TRUE(c.readAnswers(kRequests, kAnswerLimit));
  const std::vector<Answer> answers = answersIn(c.received);
  ASSERT_EQ(answers.size(), kRequests);
  for (std::size_t i = 0; i < kRequests; ++i) {
    EXPECT_EQ(answers[i].status, 200) << "answer " << i;
    EXPECT_EQ(answers[i].body, answers[0].body) << "answer " << i;
  }
  EXPECT_GT(answers[0].body.size() * kRequests, 256u * 1024) << "the script is smaller than the case needs";
}

TEST_F(HostileClients, AClientThatClosesItsSideIsAnsweredAndClosedAtOnce) {
  const struct {
    const char *what;
    std::string sent;
  } cases[] = {
      {"one request", get("/api/robots")},
      {"one request and part of another", get("/api/robots") + "GET /view.css HTTP/1.1\r\nHo"},
  };
  for (const auto &k : cases) {
    RawClient c(port_);
    ASSERT_TRUE(c.send(k.sent));
    ASSERT_EQ(shutdown(c.fd(), SHUT_WR), 0);
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(c.readUntilClosed(kAnswerLimit)) << k.what;
    // Its close is what the server waits for, not the time a kept-alive connection or a head gets.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s) << k.what;
    const std::vector<Answer> answers = answersIn(c.received);
    ASSERT_EQ(answers.size(), 1u) << k.what << ": " << c.received.substr(0, 200);
    EXPECT_EQ(answers[0].status, 200) << k.what << ": an unfinished request is not answered, not even with 408";
  }
}

TEST_F(HostileClients, AStreamClientThatKeepsSendingIsNotReadWithoutLimit) {
  RawClient c(port_);
  ASSERT_TRUE(c.send(get("/events")));
  // What the server does not read fills the socket's buffers, and then the client cannot send:
  // the stream goes on meanwhile. A server reading all it gets would take the 64 MiB at once.
  const std::string block(64 * 1024, 'x');
  constexpr std::size_t kFlood = 64u << 20;
  std::size_t pushed = 0;
  int eventsWhileHeldBack = 0;
  while (pushed < kFlood && eventsWhileHeldBack < 5) {
    const long sent = c.sendSome(block);
    ASSERT_GE(sent, 0) << "the server reset the stream: " << std::strerror(errno) << " after " << pushed << " bytes, " << c.received.size() << " read";
    if (sent > 0) {
      pushed += static_cast<std::size_t>(sent);
      eventsWhileHeldBack = 0;
      continue;
    }
    pollfd p{c.fd(), POLLIN | POLLOUT, 0};
    ASSERT_GT(poll(&p, 1, 20000), 0) << "neither an event nor room to send";
    if (p.revents & POLLIN) {
      char buffer[64 * 1024];
      const ssize_t got = recv(c.fd(), buffer, sizeof buffer, MSG_DONTWAIT);
      ASSERT_NE(got, 0) << "the server closed the stream";
      if (got > 0) {
        const std::string text(buffer, static_cast<std::size_t>(got));
        for (std::size_t at = text.find("data: "); at != std::string::npos; at = text.find("data: ", at + 1)) {
          ++eventsWhileHeldBack;
        }
      }
    }
  }
  EXPECT_LT(pushed, kFlood) << "the server read everything the client sent";
  EXPECT_EQ(eventsWhileHeldBack, 5) << "the stream went on while the client was held back";
  EXPECT_TRUE(pageAnswers());
}

TEST_F(HostileClients, TheFoxgloveWebSocketGreetsItsClientAndRefusesForeignPages) {
  const std::string host = "127.0.0.1:" + std::to_string(port_);
  const std::string upgrade = "GET / HTTP/1.1\r\nHost: " + host + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
  const std::string protocol = "Sec-WebSocket-Protocol: foxglove.websocket.v1\r\n";
  const struct {
    const char *what;
    std::string request;
    int status;
  } refused[] = {
      {"a foreign page", upgrade + protocol + "Origin: http://evil.example\r\n\r\n", 403},
      {"no subprotocol", upgrade + "\r\n", 400},
      {"another path", "GET /events" + upgrade.substr(5) + protocol + "\r\n", 404},
  };
  for (const auto &k : refused) {
    EXPECT_EQ(ask(k.request).status, k.status) << k.what;
  }

  // Accepted, the client is told who serves and then what it offers; it is still open when the
  // view stops (the fixture's TearDown).
  RawClient c(port_);
  ASSERT_TRUE(c.send(upgrade + protocol + "Origin: http://" + host + "\r\n\r\n"));
  const auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
  std::vector<std::string> texts;
  while (texts.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    pollfd p{c.fd(), POLLIN, 0};
    if (poll(&p, 1, 1000) > 0) {
      char buffer[16 * 1024];
      const ssize_t got = recv(c.fd(), buffer, sizeof buffer, 0);
      ASSERT_GT(got, 0) << "closed: " << c.received.substr(0, 200);
      c.received.append(buffer, static_cast<std::size_t>(got));
    }
    const std::size_t head = c.received.find("\r\n\r\n");
    if (head == std::string::npos) {
      continue;
    }
    ASSERT_EQ(c.received.rfind("HTTP/1.1 101 ", 0), 0u) << c.received.substr(0, 200);
    EXPECT_NE(c.received.substr(0, head).find("foxglove.websocket.v1"), std::string::npos);
    // Unmasked text frames from the server: 0x81, then a 7-bit or 16-bit length.
    texts.clear();
    for (std::size_t at = head + 4; at + 2 <= c.received.size();) {
      const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(c.received[i]); };
      std::size_t length = byte(at + 1) & 0x7f, start = at + 2;
      if (length == 126 && at + 4 <= c.received.size()) {
        length = static_cast<std::size_t>(byte(at + 2) << 8 | byte(at + 3));
        start = at + 4;
      }
      if (byte(at) != 0x81 || length == 127 || start + length > c.received.size()) {
        break;
      }
      texts.push_back(c.received.substr(start, length));
      at = start + length;
    }
  }
  ASSERT_GE(texts.size(), 2u) << "serverInfo and advertise";
  EXPECT_EQ(json::parse(texts[0])["op"], "serverInfo");
  const json advertise = json::parse(texts[1]);
  EXPECT_EQ(advertise["op"], "advertise");
  EXPECT_EQ(advertise["channels"].size(), 2 * addresses_.size() + 2)
      << "a state and a command channel per robot, the poses, the log";

  // Sixteen clients at most: the next is told so.
  std::vector<std::unique_ptr<RawClient>> more;
  for (int i = 1; i < 16; ++i) {
    more.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(more.back()->send(upgrade + protocol + "\r\n"));
    ASSERT_TRUE(more.back()->readAnswers(1, kAnswerLimit));
    ASSERT_EQ(more.back()->received.rfind("HTTP/1.1 101 ", 0), 0u) << "client " << i + 1;
  }
  EXPECT_EQ(ask(upgrade + protocol + "\r\n").status, 503) << "the seventeenth client";
  // One that sends a message larger than any the protocol needs is closed (a masked text frame
  // announcing 1 MiB).
  std::string frame = "\x81\xff"s + std::string(4, '\0') + "\x00\x10\x00\x00"s + "mask";
  ASSERT_TRUE(more.front()->send(frame + std::string(64 * 1024, 'x')));
  EXPECT_TRUE(more.front()->readUntilClosed(kAnswerLimit)) << "a 1 MiB message is not read";
}

TEST(AllowOrigin, RefusesWhatIsNoOrigin) {
  const struct {
    const char *origin;
    int result;
  } cases[] = {{nullptr, -1},
               {"", -1},
               {"app.foxglove.dev", -1},
               {"https://", -1},
               {"https://app.foxglove.dev/", -1},
               {"https://app.foxglove.dev/path", -1},
               {"ftp://lab", -1},
               {"https://app.foxglove.dev", 0},
               {"HTTP://Lab-PC.example:8080", 0},
               {"http://[::1]:8080", 0}};
  for (const auto &k : cases) {
    EXPECT_EQ(morvikViewAllowOrigin(k.origin), k.result) << (k.origin ? k.origin : "NULL");
  }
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
