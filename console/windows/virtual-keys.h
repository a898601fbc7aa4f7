// Virtual-key codes of the keys the polled keyboard tests. Letters and the space bar use their
// character codes; the arrows and the keypad + and - have codes of their own.
#pragma once

#include <cstdint>

namespace morvik::console::vk {

inline constexpr std::uint8_t space = 0x20;
inline constexpr std::uint8_t left = 0x25;
inline constexpr std::uint8_t up = 0x26;
inline constexpr std::uint8_t right = 0x27;
inline constexpr std::uint8_t down = 0x28;
inline constexpr std::uint8_t keypadAdd = 0x6B;
inline constexpr std::uint8_t keypadSubtract = 0x6D;

// Letter keys are tested by their upper-case character code, whatever Shift or Caps Lock say.
constexpr std::uint8_t letter(char upperCase) {
  return static_cast<std::uint8_t>(upperCase);
}

} // namespace morvik::console::vk
