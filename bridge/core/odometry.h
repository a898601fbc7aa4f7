// A robot's odometry message: its pose in the arena and its velocity in its own frame. The pose
// comes from a provider when one is given (the overhead camera's tracker), else from the robot's
// own odometry.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "morvik_msgs/msg/RobotState.h"
#include "nav_msgs/msg/Odometry.h"

namespace morvik::dds {

// Where a robot stands in the arena: metres, and its heading in radians counter-clockwise from x.
struct ArenaPose {
  double x = 0;
  double y = 0;
  double theta = 0;
};

// Asked for a robot's pose at each of its odometry samples, on the bridge's publishing thread
// (so it must be safe to call from there); false when it has none now, and the robot's own
// odometry is used.
using PoseProvider = std::function<bool(int32_t address, ArenaPose &pose)>;

// The pose the robot's odometry reports (millimetres and whole degrees in the state).
ArenaPose odometryPose(const morvik_msgs_msg_dds__RobotState_ &state);

// Fills `odometry` from the state and the pose: the state's stamp, frame ids "arena" and
// `childFrame` (which must outlive the message), the pose as a rotation about z, and the body
// velocity of the wheel speeds being sent. Covariances are left 0: not estimated.
void fillOdometry(const morvik_msgs_msg_dds__RobotState_ &state, const ArenaPose &pose,
                  const std::string &childFrame, nav_msgs_msg_dds__Odometry_ &odometry);

} // namespace morvik::dds
