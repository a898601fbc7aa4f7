/*
 * Refuses --replay in a build without the reader of recordings; main prints the reason.
 */
#include "source-choices.h"

namespace morvik::view {

const bool kHasReplaySource = false;

std::unique_ptr<SnapshotSource> makeReplaySource(const Options &, std::string &, std::string &error) {
  error = "this build has no replay (it needs the reader of recordings)";
  return nullptr;
}

} // namespace morvik::view
