#include "comm-thread.h"

#include <morvik-link.h>

#include "clock.h"
#include "command-timeout.h"
#include "exchange.h"
#include "pacing.h"
#include "realtime.h"
#include "reconnect.h"
#include "robot-table.h"

namespace morvik {

std::atomic<bool> commThreadEndRequested{false};
std::atomic<uint64_t> commThreadPauseTurns{0};

int32_t nextPacketGroup(int32_t group, uint32_t numRobots) {
  const uint32_t groups = packetGroups(numRobots);
  const uint32_t next = static_cast<uint32_t>(group) + 1;
  return next >= groups ? 0 : static_cast<int32_t>(next);
}

void closeStatisticsWindow() {
  setMutexThread();
  const uint32_t count = currNumRobots;
  for (uint32_t i = 0; i < count && i < static_cast<uint32_t>(kMaxRobots); ++i) {
    // Over the robot's own exchanges, not all of the window's: with several packet groups a robot
    // is served in only one of every G exchanges, and a silent one must still read 0.
    // A window that did not serve the robot at all says nothing new about it.
    if (numOfExchanges[i] > 0) {
      errorPercentage[i] = numOfErrors[i] / numOfExchanges[i] * 100.0;
    }
    numOfErrors[i] = 0;
    numOfExchanges[i] = 0;
  }
  // Counts left at indexes above a lowered robot count would land in the first window of a robot
  // registered there later, and could push its link quality below 0.
  for (uint32_t i = count; i < static_cast<uint32_t>(kMaxRobots); ++i) {
    numOfErrors[i] = 0;
    numOfExchanges[i] = 0;
  }
  freeMutexThread();
  numOfPackets = 0;
}

void *CommThread(void *) {
  // The thread's own priority: raised first, forgotten on every way out.
  struct RealtimeScope {
    RealtimeScope() { realtimeThreadStarts(); }
    ~RealtimeScope() { realtimeThreadEnds(); }
    RealtimeScope(const RealtimeScope &) = delete;
    RealtimeScope &operator=(const RealtimeScope &) = delete;
  } realtime;
  beginTurn();
  int64_t now = nowMicros();
  int64_t exchangeStamp = nowMicros();
  int64_t windowStamp = nowMicros();

  // One turn per exchange or turn of the pause; a `continue` begins the next turn too.
  for (; !commThreadEndRequested.load(std::memory_order_acquire); beginTurn()) {
    if (stopTransmissionFlag == 1) {
      applyCommandTimeoutWhilePaused(nowMicros()); // the timeout counts on while nothing is sent
      commThreadPauseTurns.fetch_add(1, std::memory_order_release);
      pauseStep();
      continue;
    }
    if (mustWaitForBaseStation()) {
      waitForBaseStation();
      continue;
    }
    transferData();
    if (mustWaitForBaseStation()) {
      continue; // lost during this exchange: once it is back, serve the same group again
    }
    currPacketId = nextPacketGroup(currPacketId, currNumRobots);

    now = waitUntilPast(exchangeStamp + kExchangeSpacingMicros);
    exchangeStamp = nowMicros();
    numOfPackets += 1;

    if (now - windowStamp > kStatisticsWindowMicros) {
      windowStamp = nowMicros();
      closeStatisticsWindow();
    }
  }
  return nullptr;
}

} // namespace morvik

using namespace morvik;

extern "C" {

void stopTransferData(void) {
  stopTransmissionFlag = 1;
}

void resumeTransferData(void) {
  stopTransmissionFlag = 0;
}

double getRFQuality(int32_t robotAddr) {
  const int32_t index = getIdFromAddress(robotAddr);
  if (index < 0) {
    return -1.0;
  }
  setMutexThread();
  const double quality = 100.0 - errorPercentage[index];
  freeMutexThread();
  return quality;
}

} // extern "C"
