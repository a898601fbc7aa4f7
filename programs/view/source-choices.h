// The snapshot sources morvik-view serves besides the live swarm. Each is compiled in where its
// part is built (the replay on the reader of recordings, the DDS source on the bridge's client);
// where it is not, a stand-in refuses with the reason.
#pragma once

#include <memory>
#include <string>

#include "options.h"
#include "snapshot-source.h"

namespace morvik::view {

// Whether this build has each of them.
extern const bool kHasReplaySource;
extern const bool kHasDdsSource;

// The recording options.replay, to be served; `summary` describes it for the start line.
// nullptr with the reason in `error` (a file that is not a recording, a build without the replay).
std::unique_ptr<SnapshotSource> makeReplaySource(const Options &options, std::string &summary,
                                                 std::string &error);

// The robots of the DDS bridges on options.domain (options.addresses, or all they announce);
// `configuration` says which DDS configuration it runs on, also when it fails. nullptr with the
// reason in `error` (DDS could not start, a build without DDS).
std::unique_ptr<SnapshotSource> makeDdsSource(const Options &options, std::string &configuration,
                                              std::string &error);

} // namespace morvik::view
