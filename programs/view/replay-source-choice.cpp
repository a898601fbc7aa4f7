/*
 * Loads the recording, describes it for the start line and wraps it in a source with the chosen
 * speed and looping.
 */
#include <cstdio>

#include "replay-source.h"
#include "source-choices.h"

namespace morvik::view {

const bool kHasReplaySource = true;

std::unique_ptr<SnapshotSource> makeReplaySource(const Options &options, std::string &summary,
                                                 std::string &error) {
  auto timeline = std::make_shared<replay::Timeline>();
  if (!timeline->load(options.replay, error)) {
    return nullptr;
  }
  char text[160];
  // 12,340,000 microseconds print as 12.3 s, and a speed of 1 as plain 1. Text beyond the buffer
  // is cut off.
  std::snprintf(text, sizeof text, "%zu exchanges over %.1f s, at %g times real speed%s", timeline->steps(),
                static_cast<double>(timeline->durationUs()) / 1e6, options.replaySpeed,
                options.replayLoop ? ", looping" : "");
  summary = text;
  return std::make_unique<replay::ReplaySource>(timeline, options.replaySpeed, options.replayLoop);
}

} // namespace morvik::view
