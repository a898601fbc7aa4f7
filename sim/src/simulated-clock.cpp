// The clock of the library in the simulator's archives: the wall clock's waits while simulated time
// is off, and with it on the simulated clock, where the communication thread's waits move the clock
// on at once, its turns wait for the steps asked for, and every delivery wait of an application
// thread steps the simulation by one turn.
#include "morvik-lib/clock.h"
#include "morvik-lib/comm-thread.h"
#include "morvik-lib/pacing.h"

#include "simulated-time.h"

namespace morvik {

namespace {

sim::SimulatedTime &simulated() {
  return sim::simulatedTime();
}

// A pause turn lasts what an exchange would.
constexpr int64_t kPauseTurnMicros = kExchangeSpacingMicros;

} // namespace

int64_t nowMicros() {
  return sim::clockMicros();
}

void beginTurn() {
  if (simulated().on()) {
    simulated().endTurn();
  }
}

int64_t waitUntilPast(int64_t limit) {
  if (!simulated().on()) {
    return pacedWaitUntilPast(limit);
  }
  simulated().advanceTo(limit + 1);
  return simulated().now();
}

void pauseStep() {
  if (!simulated().on()) {
    pacedPauseStep();
    return;
  }
  simulated().advance(kPauseTurnMicros);
}

void idleStep(int64_t micros) {
  if (!simulated().on()) {
    sleepMicros(micros);
    return;
  }
  simulated().advance(micros);
  simulated().endTurn();
}

void deliveryPollStep(int64_t limit) {
  if (!simulated().on()) {
    pacedDeliveryPollStep(limit);
    return;
  }
  simulated().step(1);
}

void clockCommunicationStarts() {
  simulated().communicationStarts();
}

void clockCommunicationEnds() {
  simulated().communicationEnds();
}

bool clockIsSimulated() {
  return simulated().on();
}

} // namespace morvik
