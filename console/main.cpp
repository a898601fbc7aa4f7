// The console program: asks for one robot address, then steers that robot from the keyboard and
// redraws everything it reports until the quit key.
#include "console-io.h"
#include "console-state.h"

#include <morvik-link.h>

#include <cstdio>

namespace {

// One pass: at most one key, push the commands, copy the robot's latest values, redraw.
void runPass() {
  handleKeyboardInput();
  setLeftSpeed(robAddress, robLSpeed);
  setRightSpeed(robAddress, robRSpeed);
  setRed(robAddress, robRedLed);
  setBlue(robAddress, robBlueLed);
  setGreen(robAddress, robGreenLed);
  robVertAngle = getVerticalAngle(robAddress);
  getAllProximity(robAddress, robProx);
  getAllProximityAmbient(robAddress, robProxAmb);
  getAllGround(robAddress, robGround);
  getAllGroundAmbient(robAddress, robGroundAmb);
  // The percentage belongs to the reading just taken, so the order of these two matters.
  robBattLevel = getBatteryAdc(robAddress);
  robBattPercent = getBatteryPercent(robAddress);
  robAccX = getAccX(robAddress);
  robAccY = getAccY(robAddress);
  robAccZ = getAccZ(robAddress);
  // RECEPTION shows the status byte the robot sent; TRANSFER shows flag byte 0 as the PC sends it.
  robFlagsRx = static_cast<std::uint8_t>(getFlagRX(robAddress));
  robFlagsTx = static_cast<std::uint8_t>(getFlagTX(robAddress, 0));
  robTvRemote = getTVRemoteCommand(robAddress);
  robSelector = getSelector(robAddress);
  robLeftMotSteps = getLeftMotSteps(robAddress);
  robRightMotSteps = getRightMotSteps(robAddress);
  robXPos = getOdomXpos(robAddress);
  robYPos = getOdomYpos(robAddress);
  robTheta = getOdomTheta(robAddress);
  linkQualityToRob = getRFQuality(robAddress);
  printRobotInfo();
}

} // namespace

int main() {
  std::printf("\r\nInsert the robot address: ");
  // The prompt has no newline; flush it so it shows also when standard output is not a terminal.
  std::fflush(stdout);
  // Input that is not a number leaves the address at 0, and the console drives robot 0.
  const int scanned = std::scanf("%d", &robAddress);
  static_cast<void>(scanned);

  initTerminal();
  startCommunication(&robAddress, 1);
  if (!exitProg) {
    do {
      runPass();
    } while (!exitProg);
  }
  stopCommunication();
  closeTerminal();
  return 0;
}
