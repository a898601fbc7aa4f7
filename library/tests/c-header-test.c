/* The public header is plain C: this file must compile as C and link against the library. */
#include <morvik-link.h>

/* The version macros are plain numbers a preprocessor can compare. */
#if !(MORVIK_LINK_VERSION_MAJOR >= 1 && MORVIK_LINK_VERSION_MINOR >= 0 && MORVIK_LINK_VERSION_PATCH >= 0)
#error "MORVIK_LINK_VERSION_MAJOR/MINOR/PATCH are not numbers of version 1.0 or later"
#endif

/* The shared constants are integer constant expressions a C compiler can use for arrays. */
static int32_t lefts[MORVIK_MAX_ROBOTS];
static const char groupsOfCounts[MORVIK_PACKET_GROUPS(0) == 0 && MORVIK_PACKET_GROUPS(1) == 1 &&
                                          MORVIK_PACKET_GROUPS(4) == 1 && MORVIK_PACKET_GROUPS(5) == 2 &&
                                          MORVIK_PACKET_GROUPS(MORVIK_MAX_ROBOTS) == 25
                                      ? 1
                                      : -1] = {0};

int main(void) {
  const uint8_t flags[2] = {MORVIK_FLAG0_FRONT_IR | MORVIK_FLAG0_CLIFF_AVOIDANCE, MORVIK_FLAG1_CALIBRATE_ODOMETRY};
  (void)groupsOfCounts;
  setCompletePacket(1, 0, 0, 0, flags, 0, 0, 0);
  setCommandTimeout(500);
  lefts[0] = getLeftSpeed(1);
  int32_t prox[8] = {0};
  getAllProximity(1, prox);
  setLowCpuPacing(1);
  setLowCpuPacing(0);
  /* Asked for while nothing runs: kept for the next start, nothing granted yet. */
  const int32_t asked = setRealtimePriority(MORVIK_REALTIME_PRIORITY);
  const int32_t outOfRange = setRealtimePriority(100);
  /* Nothing is registered: every getter gives its fixed result; nothing is opened. */
  setAutoReconnect(0);
  /* No recording was started, so there is none to stop. */
  return (getAccX(1) == -1 && getSelector(1) == 255 && robotIsCharging(1) == 0 && messageIsSent(1) == 0xFF &&
          getBaseStationState() == 1 && stopRecording() == -1 && recordTrackedPose(1, 0.0, 0.0, 0.0, 0) == 1 && lefts[0] == INT32_MIN && getRightSpeed(1) == INT32_MIN &&
          getSmallLeds(1) == -1 && getCommandTimeout() == 500 && commandTimedOut(1) == 0 && stopRobots(1000) == 0 &&
          getLastReplyAgeMs(1) == -1 && getMissedReplies(1) == -1 && getExchangeCount() == 0 &&
          asked == 0 && outOfRange == -1 && getRealtimePriority() == 0 &&
          MORVIK_ROBOTS_PER_PACKET == 4 && (MORVIK_STATUS_CHARGING | MORVIK_STATUS_BUTTON_RELEASED | MORVIK_STATUS_CHARGED) == 7)
             ? 0
             : 1;
}
