// The state words of the view's snapshot, in order of severity. The view judges each robot; this
// side only reads the word, ranks it for sorting and picks its colour.
#pragma once

#include <array>
#include <string_view>

namespace morvik::top {

// Worst first: the order of the enumerators is the order of severity.
enum class RobotState { Silent, Timeout, Battery, Weak, Charging, Ok, Unknown };

inline constexpr std::array<RobotState, 6> kKnownStates = {RobotState::Silent,  RobotState::Timeout,
                                                           RobotState::Battery, RobotState::Weak,
                                                           RobotState::Charging, RobotState::Ok};

// "silent" .. "ok"; any other word (a newer view's) is Unknown and sorts after ok.
RobotState stateFromWord(std::string_view word);

// The word the view uses for a known state; "?" for Unknown.
std::string_view stateWord(RobotState state);

// 0 for the worst state, counting up.
inline int severityRank(RobotState state) {
  return static_cast<int>(state);
}

} // namespace morvik::top
