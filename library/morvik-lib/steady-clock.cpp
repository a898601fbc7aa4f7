// The hardware library's clock: the monotonic clock and the waits on it, nothing else. The
// simulator's archives link their own clock in place of this one.
#include "clock.h"
#include "pacing.h"

namespace morvik {

int64_t nowMicros() {
  return steadyMicros();
}

void beginTurn() {}

int64_t waitUntilPast(int64_t limit) {
  return pacedWaitUntilPast(limit);
}

void pauseStep() {
  pacedPauseStep();
}

void idleStep(int64_t micros) {
  sleepMicros(micros);
}

void deliveryPollStep(int64_t limit) {
  pacedDeliveryPollStep(limit);
}

void clockCommunicationStarts() {}

void clockCommunicationEnds() {}

bool clockIsSimulated() {
  return false;
}

} // namespace morvik
