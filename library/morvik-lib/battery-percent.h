// The battery percentage the getters report for an ADC reading, shared with the tools that rebuild
// a robot's state from a recording (the view's replay).
#pragma once

#include <cstdint>

namespace morvik {

// The battery's ADC counts when empty and when full; the percentage is linear in between.
inline constexpr uint32_t kBatteryEmptyAdc = 780;
inline constexpr uint32_t kBatteryFullAdc = 934;

inline int32_t batteryPercentFromAdc(uint32_t adc) {
  if (adc >= kBatteryFullAdc) {
    return 100;
  }
  if (adc <= kBatteryEmptyAdc) {
    return 0;
  }
  constexpr double kSpan = kBatteryFullAdc - kBatteryEmptyAdc;
  const float share = static_cast<float>((adc - double{kBatteryEmptyAdc}) / kSpan);
  return static_cast<int32_t>(share * 100.0);
}

} // namespace morvik
