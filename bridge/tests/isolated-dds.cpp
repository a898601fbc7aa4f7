/*
 * Hands Cyclone DDS an XML configuration through the environment, so it must run before the
 * participants it should affect are created.
 */
#include "isolated-dds.h"

#include <unistd.h>

#include <cstdlib>
#include <random>

namespace morvik::dds::testing {

void useIsolatedLoopback() {
  std::random_device entropy;
  const std::string tag = "morvik-test-" + std::to_string(getpid()) + "-" + std::to_string(entropy());
  const std::string config =
      "<CycloneDDS xmlns=\"https://cdds.io/config\"><Domain id=\"any\"><General><Interfaces>"
      "<NetworkInterface name=\"lo\"/></Interfaces><AllowMulticast>false</AllowMulticast></General>"
      "<Discovery><Tag>" + tag + "</Tag><Ports><Base>" + std::to_string(12000 + 250 * (entropy() % 100)) +
      "</Base></Ports><ParticipantIndex>auto</ParticipantIndex>"
      "<MaxAutoParticipantIndex>60</MaxAutoParticipantIndex><Peers><Peer address=\"127.0.0.1\"/></Peers>"
      "</Discovery></Domain></CycloneDDS>";
  setenv("CYCLONEDDS_URI", config.c_str(), 1);
}

} // namespace morvik::dds::testing
