/*
 * Chooses the DDS configuration for this process and opens a participant under it.
 * createParticipant asks userConfiguration first; when that comes back empty, it creates the
 * domain explicitly from the built-in text, and this has to happen before the participant is
 * created, which would otherwise bring the domain up with Cyclone's defaults. Failures are
 * returned in error with entity at 0.
 */
#include "dds-config.h"

#include <cstdlib>

namespace morvik::dds {

std::string userConfiguration() {
  const char *uri = std::getenv("CYCLONEDDS_URI");
  if (uri == nullptr) {
    return {};
  }
  std::string value(uri);
  if (value.find_first_not_of(" \t\r\n") == std::string::npos) {
    return {};
  }
  return value;
}

Participant createParticipant(uint32_t domain) {
  Participant result;
  if (domain > 232) {
    // Cyclone maps a domain to port 7400 + 250 x domain; above 232 the ports leave the UDP range.
    result.error = "domain " + std::to_string(domain) + " is out of range (0 to 232)";
    return result;
  }
  const std::string user = userConfiguration();
  if (user.empty()) {
    const dds_entity_t created = dds_create_domain(domain, kLoopbackConfig);
    if (created < 0 && created != DDS_RETCODE_PRECONDITION_NOT_MET) {
      // PRECONDITION_NOT_MET: the domain exists already in this process (a second client).
      result.error = std::string("cannot create DDS domain: ") + dds_strretcode(created);
      return result;
    }
    result.configuration = "DDS configuration: built-in loopback (lo, no multicast, peer 127.0.0.1); "
                           "set CYCLONEDDS_URI for a network";
  } else {
    result.configuration = "DDS configuration: CYCLONEDDS_URI=" + user;
  }
  // With a user configuration no domain was created above, so this call creates it implicitly and
  // Cyclone reads CYCLONEDDS_URI itself.
  result.entity = dds_create_participant(domain, nullptr, nullptr);
  if (result.entity < 0) {
    result.error = std::string("cannot create DDS participant: ") + dds_strretcode(result.entity) +
                   (user.empty() ? "" : " (check the file CYCLONEDDS_URI names)");
    result.entity = 0;
  }
  return result;
}

} // namespace morvik::dds
