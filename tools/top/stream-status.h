// Where the connection to the view's event stream stands, as the header shows it.
#pragma once

#include <string>

namespace morvik::top {

struct StreamStatus {
  enum class Phase {
    Connecting, // no snapshot yet (the first attempts)
    Live,       // snapshots arriving
    Lost,       // there were snapshots, and the stream went away: reconnecting
  };
  Phase phase = Phase::Connecting;
  std::string reason; // why the last attempt failed or the stream ended; empty if none did
  std::string since;  // local time the stream was lost, "HH:MM:SS"
};

} // namespace morvik::top
