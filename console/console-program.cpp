#include "console-program.h"

#include "address-prompt.h"
#include "console-io.h"
#include "console-state.h"
#include "key-actions.h"
#include "process-signals.h"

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

// While the process is stopped its communication thread is too, and the robot would go on with the
// last speeds it got: stop it first, and give the terminal back for the shell.
void suspend() {
  haltRobotAndWait();
  closeTerminal();
  suspendProcess();
  initTerminal();
}

} // namespace

int runConsole() {
  if (!readRobotAddress(stdin, stdout)) {
    return 1;
  }
  catchProcessSignals();
  initTerminal();
  holdProcessSignals();
  startCommunication(&robAddress, 1);
  releaseProcessSignals();
  do {
    runPass();
    if (suspendSignalled() && !quitSignalled()) {
      suspend();
    }
  } while (!exitProg && !quitSignalled());
  // The robot must not drive on with the last speeds sent once nothing attends to it any more.
  haltRobotAndWait();
  stopCommunication();
  closeTerminal();
  return 0;
}
