// One enclave as a program uses it: the six files are checked before DDS sees them (Cyclone would
// only log why a participant fails), and the participant's QoS then names them for the three
// security plugins, all three together. Every function may be called from any thread.
#pragma once

#include <dds/dds.h>

#include <cstdint>
#include <string>

namespace morvik::dds::security {

// The files of an enclave, in the order they are checked.
inline constexpr const char *kEnclaveFiles[] = {"identity_ca.cert.pem", "cert.pem", "key.pem",
                                                "permissions_ca.cert.pem", "governance.p7s", "permissions.p7s"};

// "" when the enclave in `dir` is complete, in date, unchanged since it was signed and valid for
// `domain`; else one line naming the file and the reason.
std::string checkEnclave(const std::string &dir, uint32_t domain);

// Puts the enclave's files (absolute file: URIs) and the three plugins into `qos`. The enclave
// must have passed checkEnclave.
void addSecurity(dds_qos_t *qos, const std::string &dir);

// The enclave a program runs with: its --security value, else MORVIK_DDS_SECURITY, else none ("").
std::string chosenEnclave(const std::string &option);

} // namespace morvik::dds::security
