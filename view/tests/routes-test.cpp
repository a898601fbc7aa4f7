// The routes: the page and its files, the event stream, and the answers to bad requests.
#include "view-fixture.h"

using namespace morvik::view::testing;
using nlohmann::json;

namespace {

// Sends HTTP requests through the fixture's client and checks status, headers and bodies. Plain
// requests are answered in one piece and compared row by row. The event stream is read through
// readEvents, which cuts the received bytes into events, parses their JSON and ends the request
// itself once it has enough.
class Routes : public ViewTest {};

// Reads the event stream until `count` events arrived; their data parsed.
std::vector<json> readEvents(httplib::Client &c, size_t count) {
  std::vector<json> events;
  // Received pieces need not line up with events, so bytes are kept here until an empty line shows
  // that an event is whole.
  std::string buffer;
  c.Get("/events", [&](const char *data, size_t length) {
    buffer.append(data, length);
    size_t end;
    // One piece may end several events or none. What follows the last empty line stays in the
    // buffer for the next piece.
    while ((end = buffer.find("\n\n")) != std::string::npos) {
      const std::string event = buffer.substr(0, end);
      buffer.erase(0, end + 2);
      const size_t at = event.find("data: ");
      // An event without a data line is dropped and does not count. Otherwise everything after
      // "data: " is parsed as one JSON value, so the data must be the last line of its event.
      if (at != std::string::npos) {
        events.push_back(json::parse(event.substr(at + 6)));
      }
    }
    // Returning false makes httplib break off the request. That is the normal end here, which is
    // why the result of Get is not looked at.
    return events.size() < count;
  });
  return events;
}

} // namespace

TEST_F(Routes, ThePageAndItsFilesComeFromTheViewItself) {
  auto c = client();
  const struct {
    const char *path, *type, *mustContain;
  } files[] = {{"/", "text/html; charset=utf-8", "<svg id=\"arena\""},
               {"/view.js", "text/javascript; charset=utf-8", "new EventSource('/events')"},
               {"/view.css", "text/css; charset=utf-8", ".silent"}};
  for (const auto &f : files) {
    auto res = c.Get(f.path);
    ASSERT_TRUE(res) << f.path;
    EXPECT_EQ(res->status, 200) << f.path;
    EXPECT_EQ(res->get_header_value("Content-Type"), f.type) << f.path;
    // The text looked for is particular to each file, so one file served under another's path
    // would fail.
    EXPECT_NE(res->body.find(f.mustContain), std::string::npos) << f.path;
    // The browser itself refuses anything from elsewhere.
    EXPECT_NE(res->get_header_value("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
  }
}

TEST_F(Routes, BadRequestsGet404Or405) {
  auto c = client();
  // A request with a body is refused as such (413) whatever its path; without one, an unknown
  // path is 404 and another method than GET or HEAD on a known one 405.
  const struct {
    const char *method, *path;
    bool body;
    int status;
  } cases[] = {
      {"GET", "/nothing-here", false, 404},
      {"GET", "/api", false, 404},
      {"GET", "/api/robots/3000", false, 404},
      {"GET", "/index.html", false, 404},
      {"POST", "/", false, 405},
      {"PUT", "/api/robots", false, 405},
      {"DELETE", "/events", false, 405},
      {"PATCH", "/view.js", false, 405},
      {"POST", "/nothing-here", false, 404},
      {"OPTIONS", "/api/robots", false, 405},
      {"GET", "/api/robots?x=1", false, 200},
      {"GET", "/api/arena", false, 200},
      {"POST", "/", true, 413},
      {"PUT", "/api/robots", true, 413},
      {"PATCH", "/view.js", true, 413},
      {"POST", "/nothing-here", true, 413},
      {"GET", "/api/control/pause", false, 405},
  };
  for (const auto &k : cases) {
    // An empty string must not count as a body: POST to / is 405 with it and 413 with the single
    // byte "x".
    const std::string body = k.body ? "x" : "";
    // Only POST, PUT and PATCH pass the body on, so a row with another method must have body set
    // to false. A method not named here is sent as OPTIONS.
    httplib::Result res = [&] {
      const std::string m = k.method;
      if (m == "GET")
        return c.Get(k.path);
      if (m == "POST")
        return c.Post(k.path, body, "text/plain");
      if (m == "PUT")
        return c.Put(k.path, body, "text/plain");
      if (m == "PATCH")
        return c.Patch(k.path, body, "text/plain");
      if (m == "DELETE")
        return c.Delete(k.path);
      return c.Options(k.path);
    }();
    ASSERT_TRUE(res) << k.method << " " << k.path;
    EXPECT_EQ(res->status, k.status) << k.method << " " << k.path;
    if (k.status == 405) {
      // rfind from position 0 tests for a prefix. /api/control/pause has it and must allow POST,
      // while /api/robots must allow GET and HEAD.
      EXPECT_EQ(res->get_header_value("Allow"), std::string(k.path).rfind("/api/control/", 0) == 0 ? "POST" : "GET, HEAD")
          << k.path;
    }
  }
}

TEST_F(Routes, TheArenaOfTheSimulator) {
  auto c = client();
  auto res = c.Get("/api/arena");
  ASSERT_TRUE(res);
  const json arena = json::parse(res->body);
  EXPECT_EQ(arena["side_mm"], 1000.0);
  EXPECT_EQ(arena["ring_radius_mm"], 300.0);
  EXPECT_EQ(arena["charger_mm"], json::array({850.0, 850.0, 1000.0, 1000.0}));
}

TEST_F(Routes, EventsCarrySuccessiveSnapshots) {
  auto c = client();
  const std::vector<json> events = readEvents(c, 4);
  ASSERT_EQ(events.size(), 4u);
  for (size_t n = 0; n < events.size(); ++n) {
    EXPECT_EQ(events[n]["robots"].size(), addresses_.size());
    // The first event has no predecessor, so four events give three comparisons.
    if (n > 0) {
      EXPECT_GT(events[n]["time_us"].get<int64_t>(), events[n - 1]["time_us"].get<int64_t>())
          << "each event is a new snapshot, never the same one twice";
    }
  }
}
