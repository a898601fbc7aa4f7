// The view's snapshots of robots served by bridges elsewhere: `morvik-view --dds`. The page and the
// event stream show them as they show a live swarm, with "mode": "dds".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "snapshot-source.h"

namespace morvik::dds {
class RemoteSwarm;
}

namespace morvik::view {

class DdsSource : public SnapshotSource {
public:
  // Joins the domain. With addresses, shows those robots in that order; without, every robot the
  // live bridges announce, bridge by bridge, as they come and go. `security`: an enclave folder
  // ("" takes MORVIK_DDS_SECURITY, if set). On failure error() says why.
  DdsSource(uint32_t domain, std::vector<int32_t> addresses, const std::string &security = {});
  ~DdsSource() override;

  const std::string &error() const { return error_; }
  const std::string &configuration() const;

  SwarmSample sample() override;

private:
  std::unique_ptr<morvik::dds::RemoteSwarm> swarm_;
  std::vector<int32_t> addresses_; // fixed, or empty: follow the bridges
  std::string error_;
};

} // namespace morvik::view
