// The keystore: an identity CA and a permissions CA (EC P-256), the signed governance of one DDS
// domain, and enclaves, one folder per participant identity, laid out as ROS 2 lays them out:
//   DIR/public/{identity_ca,permissions_ca}.cert.pem
//   DIR/private/{identity_ca,permissions_ca}.key.pem           (0600; never leave this PC)
//   DIR/enclaves/governance.{xml,p7s}
//   DIR/enclaves/NAME/{identity_ca.cert.pem cert.pem key.pem permissions_ca.cert.pem
//                      governance.p7s permissions.xml permissions.p7s}
// Everything is made with OpenSSL's library; no command line is run. Files are created, never
// overwritten, so two programs enrolling into one keystore at once cannot corrupt it (one of them
// is refused); any thread may call these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "access-documents.h"

namespace morvik::dds::security {

// Validity starts this long before the moment of making, so that a PC whose clock is behind
// does not see the certificate as not yet valid.
inline constexpr long kBackdateSeconds = 24L * 3600L;

// Makes the keystore in `dir` (created if missing; refused when it already holds one). The CAs
// are valid for `caDays`. Returns "" on success, else one line saying what went wrong.
std::string createKeystore(const std::string &dir, uint32_t domain, long caDays);

struct Enrolment {
  std::string name;
  Role role = Role::Observer;
  std::vector<int32_t> robots; // a commander's robots; empty: all
  long days = 365;             // validity from now on (it starts a day back)
};

// Makes DIR/enclaves/NAME for the keystore's domain (refused when the enclave exists). "" on
// success, else one line.
std::string enrollEnclave(const std::string &dir, const Enrolment &enrolment);

} // namespace morvik::dds::security
