// The control functions of simulated time and of the sensor noise.
#include "morvik-sim.h"

#include <mutex>

#include "simulated-time.h"
#include "simulator.h"

extern "C" {

int morvikSimSetSimulatedTime(int on) {
  return morvik::sim::simulatedTime().setOn(on != 0) ? 0 : -1;
}

int morvikSimSimulatedTime(void) {
  return morvik::sim::simulatedTime().on() ? 1 : 0;
}

int64_t morvikSimStep(uint32_t n) {
  return morvik::sim::simulatedTime().step(n);
}

int64_t morvikSimNowUs(void) {
  return morvik::sim::clockMicros();
}

void morvikSimSetNoiseSeed(uint32_t seed) {
  auto &sim = morvik::sim::simulator();
  std::lock_guard lock(sim.mutex);
  // Acts on the selected base station only. The lock keeps the selection and the noise generator
  // steady against the libusb functions on the communication thread.
  sim.current().station.world().seedNoise(seed);
}

} // extern "C"
