/*
 * Makes the DDS source in a build that has DDS and turns a failed start into nullptr with its
 * reason.
 */
#include "dds-source.h"
#include "source-choices.h"

namespace morvik::view {

const bool kHasDdsSource = true;

std::unique_ptr<SnapshotSource> makeDdsSource(const Options &options, std::string &configuration,
                                              std::string &error) {
  auto source = std::make_unique<DdsSource>(options.domain, options.addresses, options.security);
  // Set before the error check, so the caller can print it after a failure too.
  configuration = source->configuration();
  if (!source->error().empty()) {
    error = source->error();
    return nullptr;
  }
  return source;
}

} // namespace morvik::view
