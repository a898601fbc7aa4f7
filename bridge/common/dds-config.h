// Which DDS configuration a program runs with: the one CYCLONEDDS_URI names when the user set it,
// else the shipped loopback configuration (this machine only, no multicast). Without either,
// Cyclone would take the first interface that can multicast, which is rarely the one meant.
// Security comes on top of either: an enclave's files on the participant.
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

// "" unless the configuration text (inline XML or file: URIs, comma-separated) configures some
// of DDS Security's three plugins but not all: such a participant would match nobody, silently.
std::string partialSecurity(const std::string &configuration);

// Creates the domain with the chosen configuration and a participant in it. When CYCLONEDDS_URI
// is set it is used as it is; otherwise the built-in loopback configuration. With an enclave
// (a folder path; "" for none), the participant authenticates with its identity, is allowed
// what its permissions grant, and encrypts; a faulty enclave is refused before DDS sees it, and
// Cyclone's own reason is reported when it refuses the participant.
Participant createParticipant(uint32_t domain, const std::string &enclave = {});

} // namespace morvik::dds
