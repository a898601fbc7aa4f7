// The arena of the base station the host opened, for the tools that show what the program talks
// to (the live view) whichever base station the control calls have selected. In a file of its own:
// nothing the libusb functions need lives here, so a static link has these only when asked for
// them by name (libmorvik-link-sim's link interface does).
#include "morvik-sim.h"

#include <mutex>

#include "robot-view.h"
#include "simulator.h"

using morvik::sim::simulator;

int morvikSimOpenedBaseStation(void) {
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  int stale = -1;
  for (int n = 0; n < sim.count; ++n) {
    const auto &usb = sim.stations[static_cast<std::size_t>(n)].usb;
    for (const libusb_device_handle &h : usb.handles) {
      if (!h.inUse) {
        continue;
      }
      if (usb.live(&h)) {
        return n;
      }
      stale = stale < 0 ? n : stale;
    }
  }
  return stale;
}

int morvikSimGetRobotsOf(int number, MorvikSimRobot *array, int capacity) {
  if (array == nullptr || capacity <= 0) {
    return 0;
  }
  auto &sim = simulator();
  std::lock_guard lock(sim.mutex);
  if (number < 0 || number >= sim.count) {
    return 0;
  }
  int n = 0;
  for (const auto &[address, r] : sim.stations[static_cast<std::size_t>(number)].station.world().robots()) {
    if (n == capacity) {
      break;
    }
    array[n++] = morvik::sim::viewOf(r);
  }
  return n;
}
