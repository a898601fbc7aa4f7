/* The public header is plain C: this file must compile as C and link against the library. */
#include <morvik-link.h>

/* The version macros are plain numbers a preprocessor can compare. */
#if !(MORVIK_LINK_VERSION_MAJOR >= 1 && MORVIK_LINK_VERSION_MINOR >= 0 && MORVIK_LINK_VERSION_PATCH >= 0)
#error "MORVIK_LINK_VERSION_MAJOR/MINOR/PATCH are not numbers of version 1.0 or later"
#endif

int main(void) {
  int32_t prox[8] = {0};
  getAllProximity(1, prox);
  setLowCpuPacing(1);
  setLowCpuPacing(0);
  /* Nothing is registered: every getter gives its fixed result; nothing is opened. */
  setAutoReconnect(0);
  /* No recording was started, so there is none to stop. */
  return (getAccX(1) == -1 && getSelector(1) == 255 && robotIsCharging(1) == 0 && messageIsSent(1) == 0xFF &&
          getBaseStationState() == 1 && stopRecording() == -1)
             ? 0
             : 1;
}
