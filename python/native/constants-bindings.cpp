// The public header's shared constants as module attributes under their C names, so that the
// Python package holds no copy of its own.
#include "bindings.h"

#include <morvik-link.h>

#include <cstdint>
#include <string>

namespace py = pybind11;

namespace morvik::python {

void bindConstants(py::module_ &m) {
#define MORVIK_PY_CONSTANT(name) m.attr(#name) = static_cast<std::int64_t>(name)
  MORVIK_PY_CONSTANT(MORVIK_MAX_ROBOTS);
  MORVIK_PY_CONSTANT(MORVIK_ROBOTS_PER_PACKET);
  MORVIK_PY_CONSTANT(MORVIK_EXCHANGE_PERIOD_US);
  MORVIK_PY_CONSTANT(MORVIK_BASE_STATION_OPEN);
  MORVIK_PY_CONSTANT(MORVIK_BASE_STATION_NOT_OPENED);
  MORVIK_PY_CONSTANT(MORVIK_BASE_STATION_LOST);
  MORVIK_PY_CONSTANT(MORVIK_FLAG0_BACK_IR);
  MORVIK_PY_CONSTANT(MORVIK_FLAG0_FRONT_IR);
  MORVIK_PY_CONSTANT(MORVIK_FLAG0_ALL_IRS);
  MORVIK_PY_CONSTANT(MORVIK_FLAG0_TV_REMOTE);
  MORVIK_PY_CONSTANT(MORVIK_FLAG0_SLEEP);
  MORVIK_PY_CONSTANT(MORVIK_FLAG0_CALIBRATE_SENSORS);
  MORVIK_PY_CONSTANT(MORVIK_FLAG0_OBSTACLE_AVOIDANCE);
  MORVIK_PY_CONSTANT(MORVIK_FLAG0_CLIFF_AVOIDANCE);
  MORVIK_PY_CONSTANT(MORVIK_FLAG1_CALIBRATE_ODOMETRY);
  MORVIK_PY_CONSTANT(MORVIK_STATUS_CHARGING);
  MORVIK_PY_CONSTANT(MORVIK_STATUS_BUTTON_RELEASED);
  MORVIK_PY_CONSTANT(MORVIK_STATUS_CHARGED);
  MORVIK_PY_CONSTANT(MORVIK_REALTIME_PRIORITY);
#undef MORVIK_PY_CONSTANT
  // The header's macro, for the registration sizes the package computes (one rotation, ...).
  m.def(
      "packetGroups",
      [](std::int32_t robots) -> std::int32_t {
        if (robots < 0 || robots > MORVIK_MAX_ROBOTS) 
          throw py::value_error("robots must be within 0.." + std::to_string(MORVIK_MAX_ROBOTS));
        return MORVIK_PACKET_GROUPS(robots);
      },
      py::arg("robots"), "Packet groups that this many registered robots fill (MORVIK_PACKET_GROUPS).");
}

} // namespace morvik::python
