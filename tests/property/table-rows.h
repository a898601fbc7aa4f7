// White-box reads of one table row, as the property test compares them.
#pragma once

#include <cstdint>
#include <string>

namespace morvik::property {

// The command side of a robot row. Calibration requests are left out: the exchange withdraws them
// on its own after three sends.
struct CommandRow {
  int8_t left = 0, right = 0;
  uint8_t red = 0, green = 0, blue = 0, leds = 0;
  uint8_t flags0 = 0, flags1 = 0; // without bit 4 of byte 0 and bit 0 of byte 1
  uint8_t sleep = 0;
  bool operator==(const CommandRow &) const = default;
};
inline constexpr uint8_t kCalibrationRequest0 = 0x10, kCalibrationRequest1 = 0x01;

CommandRow commandRow(int index);
std::string describe(const CommandRow &row);

// True when every sensor value of the row is still 0, and it never counted as delivered.
bool sensorRowUntouched(int index);

} // namespace morvik::property
