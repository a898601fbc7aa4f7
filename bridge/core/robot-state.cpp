/*
 * Fills one robot's state sample from the library's getters, stamping it first. The getters are
 * called one by one with no lock held here, so do not rely on all the values coming from the same
 * radio exchange.
 */
#include "robot-state.h"

#include <morvik-link.h>

#include <chrono>

namespace morvik::dds {

void readRobotState(int32_t address, morvik_msgs_msg_dds__RobotState_ &state) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  state.address = address;
  // Wall-clock time since the epoch, split in two: 1500000000 ns becomes sec 1 and nanosec
  // 500000000.
  state.stamp.sec = static_cast<int32_t>(ns / 1000000000);
  state.stamp.nanosec = static_cast<uint32_t>(ns % 1000000000);
  state.odom_x = getOdomXpos(address);
  state.odom_y = getOdomYpos(address);
  state.odom_theta = getOdomTheta(address);
  state.left_steps = getLeftMotSteps(address);
  state.right_steps = getRightMotSteps(address);
  // The array getters write straight into the sample, so its arrays must have room for all the
  // values the library writes.
  getAllProximity(address, state.proximity);
  getAllProximityAmbient(address, state.proximity_ambient);
  getAllGround(address, state.ground);
  getAllGroundAmbient(address, state.ground_ambient);
  state.acc_x = getAccX(address);
  state.acc_y = getAccY(address);
  state.acc_z = getAccZ(address);
  state.vertical_angle = getVerticalAngle(address);
  state.battery_adc = getBatteryAdc(address); // also computes the percentage read next
  state.battery_percent = getBatteryPercent(address);
  // Only an answer of exactly 1 counts as true; any other value is published as false.
  state.charging = robotIsCharging(address) == 1;
  state.charged = robotIsCharged(address) == 1;
  state.selector = getSelector(address);
  state.tv_remote_command = getTVRemoteCommand(address);
  // The cast keeps the low eight bits, one flag byte.
  state.flags_rx = static_cast<uint8_t>(getFlagRX(address));
  state.link_quality = getRFQuality(address);
  state.last_reply_age_ms = getLastReplyAgeMs(address);
  state.missed_replies = getMissedReplies(address);
  state.timed_out = commandTimedOut(address) == 1;
  state.left_speed = getLeftSpeed(address);
  state.right_speed = getRightSpeed(address);
  state.red = getRed(address);
  state.green = getGreen(address);
  state.blue = getBlue(address);
  state.small_leds = getSmallLeds(address);
  state.flags_tx[0] = static_cast<uint8_t>(getFlagTX(address, 0));
  state.flags_tx[1] = static_cast<uint8_t>(getFlagTX(address, 1));
}

} // namespace morvik::dds
