/* The public header is plain C: this file must compile as C and link against the library. */
#include <morvik-link.h>

int main(void) {
  int32_t prox[8] = {0};
  getAllProximity(1, prox);
  setLowCpuPacing(1);
  setLowCpuPacing(0);
  /* Nothing is registered: every getter gives its fixed result. */
  return (getAccX(1) == -1 && getSelector(1) == 255 && robotIsCharging(1) == 0 && messageIsSent(1) == 0xFF)
             ? 0
             : 1;
}
