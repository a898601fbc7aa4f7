/*
 * Translates between state words and RobotState. stateFromWord() compares against stateWord() for
 * each entry of kKnownStates, so the words are spelled in one place; a new state needs both a case
 * here and an entry in that array.
 */
#include "robot-state.h"

namespace morvik::top {

std::string_view stateWord(RobotState state) {
  switch (state) {
  case RobotState::Silent:
    return "silent";
  case RobotState::Timeout:
    return "timeout";
  case RobotState::Battery:
    return "battery";
  case RobotState::Weak:
    return "weak";
  case RobotState::Charging:
    return "charging";
  case RobotState::Ok:
    return "ok";
  case RobotState::Unknown:
    break;
  }
  return "?";
}

RobotState stateFromWord(std::string_view word) {
  for (RobotState state : kKnownStates) {
    if (word == stateWord(state)) {
      return state;
    }
  }
  return RobotState::Unknown;
}

} // namespace morvik::top
