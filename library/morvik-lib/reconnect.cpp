#include "reconnect.h"

#include <morvik-link.h>

#include <atomic>
#include <cstdio>

#include "clock.h"
#include "comm-thread.h"
#include "usb-comm/usb-comm.h"

namespace morvik {

namespace {

std::atomic<bool> autoReconnect{false};

// Short enough that stopCommunication() returns promptly while the thread waits for a device.
constexpr int64_t kEndCheckIntervalMicros = 5000;

bool endRequested() {
  return commThreadEndRequested.load(std::memory_order_acquire);
}

bool autoReconnectOn() {
  return autoReconnect.load(std::memory_order_acquire);
}

// Sleeps until the next reopen attempt is due; false when the thread is to end meanwhile. Waiting
// for a device can last hours, so this sleeps rather than polling a core as the pacing does.
bool sleepUntilNextAttempt() {
  const int64_t due = nowMicros() + kReopenIntervalMicros;
  while (nowMicros() < due) {
    if (endRequested()) {
      return false;
    }
    idleStep(kEndCheckIntervalMicros);
  }
  return !endRequested();
}

} // namespace

bool mustWaitForBaseStation() {
  return autoReconnectOn() && baseStationState() != kBaseStationOpen;
}

void waitForBaseStation() {
  if (baseStationState() == kBaseStationLost) {
    std::fputs("base station lost, waiting for it\n", stderr);
  }
  // Switching auto reconnect off meanwhile gives back the plain behaviour: failing exchanges.
  while (!endRequested() && autoReconnectOn()) {
    if (reopenCommunication()) {
      std::fputs("base station back\n", stderr);
      return;
    }
    if (!sleepUntilNextAttempt()) {
      return;
    }
  }
}

} // namespace morvik

using namespace morvik;

extern "C" {

int32_t getBaseStationState(void) {
  return baseStationState();
}

void setAutoReconnect(int32_t enabled) {
  autoReconnect.store(enabled != 0, std::memory_order_release);
  setDeviceLossQuiet(enabled != 0);
}

} // extern "C"
