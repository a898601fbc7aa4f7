// Where the sampler's snapshots come from. The live swarm is the usual source; a recording being
// played back and a swarm read over the network are others, and the page and the event stream
// serve each the same way.
#pragma once

#include <map>
#include <string>

#include "robot-sample.h"

namespace morvik::view {

class SnapshotSource {
public:
  virtual ~SnapshotSource() = default;

  // The swarm as it is now. Called twenty to a hundred times a second from the sampler's thread,
  // once from the thread that starts the view and after each successful control(); never two
  // calls at once. It must not block for long, or the page stutters.
  virtual SwarmSample sample() = 0;

  // A command from the page, POST /api/control/<command>?<arguments> (a replay's play, pause,
  // seek...). Called from a server worker, concurrently with sample(). The reply's status is an
  // HTTP status; its body is sent as JSON when the status is 200, as text otherwise.
  struct ControlReply {
    int status = 404;
    std::string body = "nothing to control here\n";
  };
  virtual ControlReply control(const std::string &command, const std::map<std::string, std::string> &arguments) {
    (void)command;
    (void)arguments;
    return {};
  }
};

} // namespace morvik::view
