// The one wait of the test suites: for an event that another thread or process brings about, never
// for a time. The bound only catches a hang; it is generous because a loaded machine is slow.
#pragma once

#include <chrono>
#include <functional>

namespace morvik::testing {

// Polls `done` every `period` until it holds or `limit` passes; true when it held, also when it
// holds at the last look after the bound. A `done` that asks a server something polls less often.
bool eventually(const std::function<bool()> &done, std::chrono::milliseconds limit = std::chrono::seconds(30),
                std::chrono::milliseconds period = std::chrono::milliseconds(1));

} // namespace morvik::testing
