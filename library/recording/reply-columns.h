// The names the recording tools give the reply fields (CSV columns, MCAP message fields, the
// replay's snapshot): the getter's name in snake case, with the unit where the value has one.
#pragma once

#include <array>

#include "morvik-lib/reply-decoder.h"

namespace morvik::recording {

// In ReplyField order (getOdomTheta: degrees; getOdomXpos, getOdomYpos: mm).
inline constexpr std::array<const char *, kReplyFieldCount> kReplyColumns = {
    "proximity_0",
    "proximity_1",
    "proximity_2",
    "proximity_3",
    "proximity_4",
    "proximity_5",
    "proximity_6",
    "proximity_7",
    "proximity_ambient_0",
    "proximity_ambient_1",
    "proximity_ambient_2",
    "proximity_ambient_3",
    "proximity_ambient_4",
    "proximity_ambient_5",
    "proximity_ambient_6",
    "proximity_ambient_7",
    "ground_0",
    "ground_1",
    "ground_2",
    "ground_3",
    "ground_ambient_0",
    "ground_ambient_1",
    "ground_ambient_2",
    "ground_ambient_3",
    "acc_x",
    "acc_y",
    "acc_z",
    "battery_adc",
    "selector",
    "tv_remote_command",
    "flag_rx",
    "left_mot_steps",
    "right_mot_steps",
    "odom_theta_deg",
    "odom_xpos_mm",
    "odom_ypos_mm",
};

inline const char *replyColumn(ReplyField field) {
  return kReplyColumns[static_cast<size_t>(field)];
}

} // namespace morvik::recording
