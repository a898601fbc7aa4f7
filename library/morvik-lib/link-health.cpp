// How each robot's link is doing, beyond the link quality: when it last answered, how many of its
// exchanges in a row it missed, and how many exchanges the library made.
#include <morvik-link.h>

#include "clock.h"
#include "exchange.h"
#include "robot-table.h"

using namespace morvik;

extern "C" {

int64_t getLastReplyAgeMs(int32_t robotAddr) {
  const int64_t at = withRobot<int64_t>(robotAddr, Side::Rx, 0, [](int32_t i) { return int64_t{lastReplyAt[i]}; });
  if (at == 0) {
    return -1; // unregistered, or no reply with data since the robot took its index
  }
  const int64_t age = nowMicros() - (at - 1);
  return age > 0 ? age / 1000 : 0;
}

int32_t getMissedReplies(int32_t robotAddr) {
  return withRobot<int32_t>(robotAddr, Side::Rx, -1, [](int32_t i) { return int32_t{missedReplies[i]}; });
}

uint64_t getExchangeCount(void) {
  return exchangeCount();
}

} // extern "C"
