// The server's pure parts: reading a request head from the bytes received so far, and judging its
// Host. The server tests send the same through sockets; these pin down the edges.
#include <gtest/gtest.h>

#include <string>

#include "http/host-check.h"
#include "http/request-head.h"

using namespace morvik::view::http;

// The kind is asserted before anything else, because the consumed count and the parsed head are
// read only for a Complete result; the remaining checks are independent, so one failure does not
// hide the others.
TEST(RequestHead, ParsesWhatClientsSend) {
  RequestHead head;
  // The trailing "GET /next" has no line end of its own: the parser has to stop at the empty line
  // and report Complete in spite of the unfinished bytes behind it.
  const std::string bytes = "GET /api/control/seek?time_us=1500&speed=2+x&a=%41%42&flag HTTP/1.1\r\n"
                            "Host: 127.0.0.1:8080\r\nX-Two: a\r\nx-two: b\r\nConnection: Keep-Alive\r\n\r\nGET /next";
  const ParseResult r = parseRequestHead(bytes, head);
  ASSERT_EQ(r.kind, ParseResult::Complete);
  EXPECT_EQ(bytes.substr(r.consumed), "GET /next") << "what follows is the next request";
  EXPECT_EQ(head.method, "GET");
  EXPECT_EQ(head.path, "/api/control/seek");
  EXPECT_EQ(head.query.at("time_us"), "1500");
  EXPECT_EQ(head.query.at("speed"), "2 x");
  EXPECT_EQ(head.query.at("a"), "AB");
  // A key without "=" is still part of the query, with an empty value.
  EXPECT_EQ(head.query.at("flag"), "");
  EXPECT_EQ(head.field("host"), "127.0.0.1:8080");
  // Field names are looked up in lower case however they were sent, and a repeated field becomes
  // one value, joined with ", " in order of arrival.
  EXPECT_EQ(head.field("x-two"), "a, b");
  // HTTP/1.1 keeps the connection open by default, so this holds even without the Connection
  // field; BodiesAndKeepAlive has the HTTP/1.0 row where the field decides.
  EXPECT_TRUE(head.keepAlive());
  EXPECT_FALSE(head.announcesBody());

  // An obsolete folded field is read as one value, its fold a space.
  ASSERT_EQ(parseRequestHead("GET / HTTP/1.1\r\nHost: a\r\nX-Folded: b\r\n c\r\n\r\n", head).kind, ParseResult::Complete);
  EXPECT_EQ(head.field("x-folded"), "b c");
}

// The two limit rows differ in where the bytes run out. "GET /" is 5 bytes, so kMaxHeadBytes - 5
// more fill the limit inside the request line, which gives 414; in the other row the request line
// is finished and the fields overflow, which gives 431.
TEST(RequestHead, IncompleteUntilTheEmptyLineAndBadPastTheLimits) {
  const struct {
    const char *what;
    std::string bytes;
    ParseResult::Kind kind;
    // The HTTP status that goes with a Bad head; it stays 0 for Incomplete and Complete.
    int status;
  } cases[] = {
      {"nothing yet", "", ParseResult::Incomplete, 0},
      {"half a request line", "GET /api/rob", ParseResult::Incomplete, 0},
      {"no empty line yet", "GET / HTTP/1.1\r\nHost: a\r\n", ParseResult::Incomplete, 0},
      // Beast's parser takes CRLF line ends only, and no empty line before a request.
      {"bare line feeds", "GET / HTTP/1.1\nHost: a\n\n", ParseResult::Bad, 400},
      {"empty lines before the request", "\r\n\r\nGET / HTTP/1.0\r\n\r\n", ParseResult::Bad, 400},
      {"HTTP/1.0", "GET / HTTP/1.0\r\n\r\n", ParseResult::Complete, 0},
      {"absolute URL", "GET http://a:1/x?y=1 HTTP/1.1\r\nHost: b\r\n\r\n", ParseResult::Complete, 0},
      {"request line at the limit, unfinished", "GET /" + std::string(kMaxHeadBytes - 5, 'a'), ParseResult::Bad, 414},
      {"head at the limit, unfinished", "GET / HTTP/1.1\r\n" + std::string(kMaxHeadBytes, 'h'), ParseResult::Bad, 431},
      {"one field too many", [] {
         std::string s = "GET / HTTP/1.1\r\n";
         // The bound is inclusive, so this writes kMaxHeaderFields + 1 fields, exactly one past
         // the limit, each under a different name.
         for (std::size_t i = 0; i <= kMaxHeaderFields; ++i) s += "A" + std::to_string(i) + ": x\r\n";
         return s + "\r\n";
       }(), ParseResult::Bad, 431},
      {"HTTP/1.2", "GET / HTTP/1.2\r\n\r\n", ParseResult::Bad, 505},
      {"HTTP/2.0", "GET / HTTP/2.0\r\n\r\n", ParseResult::Bad, 505},
      {"no version", "GET /\r\n\r\n", ParseResult::Bad, 400},
      {"lower-case version", "GET / http/1.1\r\n\r\n", ParseResult::Bad, 400},
      {"a space in the method", "G T / HTTP/1.1\r\n\r\n", ParseResult::Bad, 400},
      {"a relative target", "GET api HTTP/1.1\r\n\r\n", ParseResult::Bad, 400},
      {"an encoded NUL", "GET /a%00b HTTP/1.1\r\n\r\n", ParseResult::Bad, 400},
      {"a cut escape", "GET /a%4 HTTP/1.1\r\n\r\n", ParseResult::Bad, 400},
      {"a space before the colon", "GET / HTTP/1.1\r\nHost : a\r\n\r\n", ParseResult::Bad, 400},
      {"two lengths", "GET / HTTP/1.1\r\nContent-Length: 0\r\nContent-Length: 5\r\n\r\n", ParseResult::Bad, 400},
  };
  for (const auto &k : cases) {
    // Each row gets a fresh head, so nothing parsed from one row can carry over into the next.
    RequestHead head;
    const ParseResult r = parseRequestHead(k.bytes, head);
    EXPECT_EQ(r.kind, k.kind) << k.what;
    EXPECT_EQ(r.status, k.status) << k.what;
  }
}

// Only a length written as a single "0" counts as no body, and a Transfer-Encoding counts as one
// whatever its value. Whether the connection is kept is judged separately: by the Connection
// field, else by the minor version.
TEST(RequestHead, BodiesAndKeepAlive) {
  const struct {
    const char *fields;
    int minor;
    bool body, keepAlive;
  } cases[] = {
      {"", 1, false, true},
      {"", 0, false, false},
      {"Connection: keep-alive\r\n", 0, false, true},
      {"Connection: close\r\n", 1, false, false},
      {"Content-Length: 0\r\n", 1, false, true},
      {"Content-Length: 1\r\n", 1, true, true},
      {"Content-Length: 00\r\n", 1, true, true}, // not plainly nothing: refused as a body
      {"Transfer-Encoding: chunked\r\n", 1, true, true},
      {"Transfer-Encoding: identity\r\n", 1, true, true},
  };
  for (const auto &k : cases) {
    RequestHead head;
    // Each row's fields bring their own line end, so the last "\r\n" is the empty line that closes
    // the head. No body is ever appended: "Content-Length: 1" must still parse as Complete, since
    // only the head is read here.
    const std::string bytes = "POST / HTTP/1." + std::to_string(k.minor) + "\r\n" + k.fields + "\r\n";
    ASSERT_EQ(parseRequestHead(bytes, head).kind, ParseResult::Complete) << bytes;
    EXPECT_EQ(head.announcesBody(), k.body) << bytes;
    EXPECT_EQ(head.keepAlive(), k.keepAlive) << bytes;
  }
}

// Addresses are compared by value, not by spelling: "[fd00:0::7]" matches the listed "fd00::7". An
// IPv6 host needs its brackets, although the bound address and the list are written without them.
// A port may be empty, but not non-numeric or seven digits long.
TEST(HostCheck, BoundAddressLocalhostAndNamesGivenOnPurpose) {
  const std::vector<std::string> names = {"lab-pc.example", "10.0.0.7", "fd00::7"};
  const struct {
    const char *host, *bound;
    bool allowed;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1:8080", "127.0.0.1", true},
      {"localhost", "127.0.0.1", true},
      {"LOCALHOST:1", "::1", true},
      {"localhost.", "127.0.0.1", true},
      {"[::1]:8080", "::1", true},
      {"[0:0::1]", "::1", true}, // the same address, written otherwise
      {"::1", "::1", false},     // IPv6 without brackets
      {"[127.0.0.1]", "127.0.0.1", false},
      {"127.0.0.2", "127.0.0.1", false},
      {"lab-pc.example", "127.0.0.1", true},
      {"Lab-PC.Example.:80", "127.0.0.1", true},
      {"10.0.0.7", "127.0.0.1", true},
      {"[fd00:0::7]", "127.0.0.1", true},
      {"pc.lab-pc.example", "127.0.0.1", false},
      {"lab-pc.example.evil", "127.0.0.1", false},
      {"evil.example", "0.0.0.0", false},   // every interface: still no foreign name
      {"192.168.1.5:8080", "0.0.0.0", true}, // but any address: it cannot be rebound
      {"[fe80::1]", "::", true},
      {"", "127.0.0.1", false},
      {":8080", "127.0.0.1", false},
      {"127.0.0.1:", "127.0.0.1", true},
      {"127.0.0.1:x", "127.0.0.1", false},
      {"127.0.0.1:1234567", "127.0.0.1", false},
      {"[::1", "::1", false},
      {"[::1]x", "::1", false},
  };
  for (const auto &k : cases) {
    EXPECT_EQ(hostAllowed(k.host, k.bound, names), k.allowed) << "'" << k.host << "' on " << k.bound;
  }
  // What follows a NUL or another byte no name has is not ignored.
  using namespace std::string_view_literals;
  // The sv suffix keeps the full length of each literal: "localhost\0"sv has 10 bytes, not 9. As a
  // plain C string it would end at the NUL and be tested as the allowed "localhost".
  for (const std::string_view host : {"127.0.0.1\0.evil.example"sv, "localhost\0"sv, "lab-pc.example\r"sv,
                                      "127.0.0.1 evil"sv, "localhost@evil.example"sv}) {
    // The length is printed rather than the host, as a NUL or carriage return would not show in
    // the message.
    EXPECT_FALSE(hostAllowed(host, "127.0.0.1", names)) << host.size() << " bytes";
  }
}
