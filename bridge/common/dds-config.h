// Which DDS configuration a program runs with: the one CYCLONEDDS_URI names when the user set it,
// else the shipped loopback configuration (this machine only, no multicast). Without either,
// Cyclone would take the first interface that can multicast, which is rarely the one meant.
#pragma once

#include <dds/dds.h>

#include <cstdint>
#include <string>

namespace morvik::dds {

extern const char *const kLoopbackConfig; // bridge/config/loopback.xml, built in

struct Participant {
  dds_entity_t entity = 0; // > 0 when created
  std::string configuration; // one line saying which configuration is in use
  std::string error;         // why it could not be created
};

// What CYCLONEDDS_URI says, if it is set to something other than blanks.
std::string userConfiguration();

// Creates the domain with the chosen configuration and a participant in it. When CYCLONEDDS_URI
// is set it is used as it is; otherwise the built-in loopback configuration.
Participant createParticipant(uint32_t domain);

} // namespace morvik::dds
