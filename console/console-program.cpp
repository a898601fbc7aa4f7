#include "console-program.h"

#include "address-prompt.h"
#include "base-station-report.h"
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

int runConsole(const char *recordPath) {
  if (recordPath != nullptr) {
    // The recorder's writer thread, like the communication thread, leaves the signals to this one.
    holdProcessSignals();
    const int32_t started = startRecording(recordPath);
    releaseProcessSignals();
    if (started != 0) {
      return 1; // the library said why
    }
  }
  if (!readRobotAddress(stdin, stdout)) {
    if (recordPath != nullptr) {
      stopRecording();
    }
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
  const int32_t station = getBaseStationState(); // the stop closes it: read what it was before
  stopCommunication();
  closeTerminal();
  if (recordPath != nullptr) {
    stopRecording(); // after the last exchange; a count of dropped records goes to stderr
  }
  reportBaseStation(station, stdout);
  return 0;
}
