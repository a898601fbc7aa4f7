#pragma once

#include <cstdint>

namespace morvik::bench {

// Exchange period of 100 robots without the view, with the live view serving its event stream to
// five pages, and with those pages while hostile clients attack the server, alternating in the same
// run; `seconds` per side in all.
void runViewBench(double seconds);

// The hostile clients of runViewBench(), in the process it starts for them: they attack the view
// on 127.0.0.1:port until standard input closes, then print how many requests were answered.
int runViewAttackers(uint16_t port);

} // namespace morvik::bench
