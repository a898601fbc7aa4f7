/*
 * Puts the whole console state back to its start values, so that tests running in one process do
 * not see each other's leftovers. It only assigns variables and makes no library call, so a
 * fixture can call it before anything else is set up.
 */
#include "console-state-reset.h"

#include "console-state.h"

#include <algorithm>
#include <iterator>

void resetConsoleState() {
  robAddress = 0;
  exitProg = false;
  current_speed = 0;
  robLSpeed = 0;
  robRSpeed = 0;
  robRedLed = 0;
  robGreenLed = 0;
  robBlueLed = 0;
  robFlagsTx = 0;
  smallLedsOn = false;
  tvOn = false;
  irOn = false;
  obstacleAvoid = false;
  cliffAvoid = false;
  sleepOn = false;
  delayCounter = 0;
  std::fill(std::begin(robProx), std::end(robProx), 0);
  std::fill(std::begin(robProxAmb), std::end(robProxAmb), 0);
  std::fill(std::begin(robGround), std::end(robGround), 0);
  std::fill(std::begin(robGroundAmb), std::end(robGroundAmb), 0);
  robAccX = 0;
  robAccY = 0;
  robAccZ = 0;
  robVertAngle = 0;
  robBattLevel = 0;
  robBattPercent = 0;
  robFlagsRx = 0;
  robTvRemote = 0;
  robSelector = 0;
  robLeftMotSteps = 0;
  robRightMotSteps = 0;
  robXPos = 0;
  robYPos = 0;
  robTheta = 0;
  linkQualityToRob = 0.0;
}
