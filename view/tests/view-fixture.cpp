/*
 * Brings up the simulator, the link and the view for each test, in that order, and stops the view
 * before the link it shows. Requests go to the port that SetUp reads back from the running view.
 */
#include "view-fixture.h"

#include <morvik-link.h>
#include <morvik-sim.h>
#include <morvik-view.h>

namespace morvik::view::testing {

// A count of 3 from 3000 gives 3000, 3001, 3002; zero or less gives an empty list.
std::vector<int32_t> consecutiveAddresses(int32_t count, int32_t first) {
  std::vector<int32_t> list;
  for (int32_t n = 0; n < count; ++n) {
    list.push_back(first + n);
  }
  return list;
}

void ViewTest::SetUp() {
  morvikSimReset();
  startCommunication(addresses_.data(), static_cast<int32_t>(addresses_.size()));
  ASSERT_EQ(morvikViewStart(nullptr, 0), 0);
  port_ = morvikViewPort();
  ASSERT_NE(port_, 0);
}

void ViewTest::TearDown() {
  morvikViewStop();
  stopCommunication();
}

httplib::Client ViewTest::client() const {
  httplib::Client c("127.0.0.1", port_);
  c.set_read_timeout(10, 0);
  return c;
}

nlohmann::json ViewTest::snapshot() const {
  auto c = client();
  auto res = c.Get("/api/robots");
  if (!res || res->status != 200) {
    ADD_FAILURE() << "GET /api/robots failed";
    return nlohmann::json::object();
  }
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  return nlohmann::json::parse(res->body);
}

} // namespace morvik::view::testing
