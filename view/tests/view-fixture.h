// Twelve robots on the simulated base station and the view serving them on a free port.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace morvik::view::testing {

std::vector<int32_t> consecutiveAddresses(int32_t count, int32_t first = 3000);

class ViewTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  httplib::Client client() const;
  nlohmann::json snapshot() const; // GET /api/robots, checked to be 200 JSON
  // Polls the snapshot until `done` holds (at most `seconds`); the last snapshot seen.
  template <class Done> nlohmann::json snapshotWhen(Done &&done, double seconds = 10) const;

  std::vector<int32_t> addresses_ = consecutiveAddresses(12);
  uint16_t port_ = 0;
};

} // namespace morvik::view::testing

#include "view-fixture-inl.h"
