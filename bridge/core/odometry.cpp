/*
 * Turns a state sample into an odometry message. The pose is passed in separately, so fillOdometry
 * works the same with odometryPose's result as with a pose from a provider.
 */
#include "odometry.h"

#include <cmath>

#include "topics.h"
#include "wheel-speeds.h"

namespace morvik::dds {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Clamps before narrowing, since a value outside int8_t would otherwise change: 200 becomes 127,
// not -56.
int8_t speedUnits(int32_t value) {
  return static_cast<int8_t>(value < -127 ? -127 : value > 127 ? 127 : value);
}

} // namespace

ArenaPose odometryPose(const morvik_msgs_msg_dds__RobotState_ &state) {
  ArenaPose pose;
  pose.x = state.odom_x / 1000.0;
  pose.y = state.odom_y / 1000.0;
  pose.theta = state.odom_theta * kPi / 180.0;
  return pose;
}

void fillOdometry(const morvik_msgs_msg_dds__RobotState_ &state, const ArenaPose &pose,
                  const std::string &childFrame, nav_msgs_msg_dds__Odometry_ &odometry) {
  odometry = nav_msgs_msg_dds__Odometry_{};
  odometry.header.stamp = state.stamp;
  odometry.header.frame_id = const_cast<char *>(kArenaFrameId); // written, never freed or changed
  odometry.child_frame_id = const_cast<char *>(childFrame.c_str());
  odometry.pose.pose.position.x = pose.x;
  odometry.pose.pose.position.y = pose.y;
  // A turn by theta about z takes half the angle as a quaternion: 90 degrees gives z = w = 0.707,
  // and x and y stay 0 from the reset above.
  odometry.pose.pose.orientation.z = std::sin(pose.theta / 2.0);
  odometry.pose.pose.orientation.w = std::cos(pose.theta / 2.0);
  double linear = 0, angular = 0;
  kinematics::bodyVelocityFor({speedUnits(state.left_speed), speedUnits(state.right_speed)}, linear, angular);
  odometry.twist.twist.linear.x = linear;
  odometry.twist.twist.angular.z = angular;
}

} // namespace morvik::dds
