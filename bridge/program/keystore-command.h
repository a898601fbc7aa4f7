// `morvik-dds keystore create|enroll ...`: makes the keystore and its enclaves.
#pragma once

namespace morvik::dds {

// argv[0] is "keystore". Returns the exit status; messages go to stdout and stderr.
int runKeystoreCommand(int argc, const char *const *argv);

extern const char *const kKeystoreUsage;

} // namespace morvik::dds
