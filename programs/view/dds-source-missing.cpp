/*
 * Refuses the DDS source in a build without DDS; the false constant makes main exit with 2.
 */
#include "source-choices.h"

namespace morvik::view {

const bool kHasDdsSource = false;

std::unique_ptr<SnapshotSource> makeDdsSource(const Options &, std::string &, std::string &error) {
  error = "this build has no DDS (Cyclone DDS was not found when it was built)";
  return nullptr;
}

} // namespace morvik::view
