// `morvik-dds estop [--release]`: engages or releases the emergency stop of every bridge.
#pragma once

namespace morvik::dds {

// argv[0] is "estop". Returns the exit status.
int runEstopCommand(int argc, const char *const *argv);

extern const char *const kEstopUsage;

} // namespace morvik::dds
