/*
 * Loads a recording and serves it through the view in place of a live swarm. startReplay() reads
 * the file into a timeline, describes it in `summary` and passes a source built on it to
 * startView(); when loading fails, it prints the reason and starts nothing.
 */
#include "replay-program.h"

#include <cstdio>
#include <memory>

#include "replay-source.h"
#include "view-instance.h"

namespace morvik::view {

bool startReplay(const Options &options, std::string &summary) {
  auto timeline = std::make_shared<replay::Timeline>();
  std::string error;
  if (!timeline->load(options.replay, error)) {
    std::fprintf(stderr, "morvik-view: %s\n", error.c_str());
    return false;
  }
  char text[160];
  std::snprintf(text, sizeof text, "%zu exchanges over %.1f s, at %g times real speed%s", timeline->steps(),
                static_cast<double>(timeline->durationUs()) / 1e6, options.replaySpeed,
                options.replayLoop ? ", looping" : "");
  // Set before the view starts, so it is filled even when startView() then fails.
  summary = text;
  auto source = std::make_unique<replay::ReplaySource>(timeline, options.replaySpeed, options.replayLoop);
  return startView(options.bind.c_str(), options.port, std::move(source)) == 0;
}

} // namespace morvik::view
