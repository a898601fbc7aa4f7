/*
 * Holds the single definitions of the values that the key actions, the screen text and the tests
 * share. There is no logic here, but a variable added to this list also needs a line in
 * resetConsoleState, or its value carries over from one test into the next.
 */
#include "console-state.h"

// Static storage: everything starts at zero (false), as the console expects at start.
std::int32_t robAddress;
bool exitProg;
std::int8_t current_speed;
std::int8_t robLSpeed;
std::int8_t robRSpeed;
std::uint8_t robRedLed;
std::uint8_t robGreenLed;
std::uint8_t robBlueLed;
std::uint8_t robFlagsTx;

bool smallLedsOn;
bool tvOn;
bool irOn;
bool obstacleAvoid;
bool cliffAvoid;
bool sleepOn;

std::uint32_t delayCounter;

std::int32_t robProx[8];
std::int32_t robProxAmb[8];
std::int32_t robGround[4];
std::int32_t robGroundAmb[4];
std::int32_t robAccX;
std::int32_t robAccY;
std::int32_t robAccZ;
std::int32_t robVertAngle;
std::int32_t robBattLevel;
std::int32_t robBattPercent;
std::uint8_t robFlagsRx;
std::uint8_t robTvRemote;
std::uint8_t robSelector;
std::int32_t robLeftMotSteps;
std::int32_t robRightMotSteps;
std::int32_t robXPos;
std::int32_t robYPos;
std::int32_t robTheta;
double linkQualityToRob;
