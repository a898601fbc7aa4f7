// The emergency stop from morvik-top, when it watches a view of DDS bridges (morvik-view --dds):
// E engages it on every bridge, R releases it. Made by the DDS part of the build; a build without
// DDS has none.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace morvik::top {

class EstopControl {
public:
  virtual ~EstopControl() = default;
  // Says engage or release without blocking the screen; notice() follows what became of it.
  virtual void say(bool engage) = 0;
  // One line for the footer: what is being said or what came of it ("" before the first word).
  virtual std::string notice() const = 0;
};

// Joins DDS `domain` (with the enclave, "" for MORVIK_DDS_SECURITY or none); `changed` is called
// from another thread when notice() changes. Null, with `error`, when it cannot. Defined by the
// DDS part (bridge/top), in builds with MORVIK_TOP_WITH_DDS.
std::unique_ptr<EstopControl> makeEstopControl(uint32_t domain, const std::string &enclave,
                                               std::function<void()> changed, std::string &error);

} // namespace morvik::top
