/*
 * Chooses the style a robot's state is drawn in, and joins a line's pieces back into bare text.
 */
#include "screen-text.h"

namespace morvik::top {

Style styleOf(RobotState state) {
  // There is no default label, so a compiler that checks enum switches can point at a state left
  // out.
  switch (state) {
  case RobotState::Silent:
    return Style::Silent;
  case RobotState::Timeout:
    return Style::Timeout;
  case RobotState::Battery:
    return Style::Battery;
  case RobotState::Weak:
    return Style::Weak;
  case RobotState::Charging:
    return Style::Charging;
  case RobotState::Ok:
    return Style::Ok;
  case RobotState::Unknown:
    break;
  }
  return Style::Unknown;
}

std::string plainText(const Line &line) {
  std::string text;
  for (const Piece &piece : line) {
    text += piece.text;
  }
  return text;
}

} // namespace morvik::top
