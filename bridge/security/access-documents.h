// The two XML documents DDS Security's access control reads: the governance (how the domain is
// protected) and one permissions document per enclave (what its participant may publish and
// subscribe). Pure text from settings, so that the rules are reviewed and tested in one place;
// every function is pure and may be called from any thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace morvik::dds::security {

// What an enclave's participant may do. A bridge publishes state and its base station and reads
// commands; a commander reads state and commands (all robots or the listed ones) and may engage
// or release the emergency stop; an observer only reads.
enum class Role { Bridge, Commander, Observer };

std::optional<Role> roleFromName(const std::string &name);
const char *roleName(Role role);

// Unauthenticated participants refused, join access control on, discovery, liveliness and every
// topic's metadata and data encrypted, for this one domain.
std::string governanceXml(uint32_t domain);

struct Grant {
  std::string name;            // the enclave's name, also the certificate's common name
  Role role = Role::Observer;
  std::vector<int32_t> robots; // a commander's robots; empty: every robot
  uint32_t domain = 0;
  std::time_t notBefore = 0;   // UTC
  std::time_t notAfter = 0;
};

std::string permissionsXml(const Grant &grant);

// The subject the permissions grant names and the certificate carries: "CN=<name>".
std::string subjectName(const std::string &name);

// Enclave names become folder names and certificate subjects: letters, digits, '-', '_', '.',
// not starting with '.', at most 64 characters.
bool validEnclaveName(const std::string &name);

// The domains a governance or permissions document covers (its <id> and <id_range> entries), in
// the order written; empty when it names none.
struct DomainRange {
  uint32_t min = 0, max = 0;
};
std::vector<DomainRange> domainsIn(const std::string &document);
bool covers(const std::vector<DomainRange> &ranges, uint32_t domain);

// "2027-01-02T12:00:00" (UTC), as the permissions' validity is written; and back (-1 when not).
std::string isoTime(std::time_t time);
std::time_t parseIsoTime(const std::string &text);

} // namespace morvik::dds::security
