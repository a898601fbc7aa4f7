// The console's program-wide state: what the keys command, and the latest values copied out of the
// library for the info screen. One console thread reads and writes all of it, so nothing is locked.
#pragma once

#include <cstdint>

// Command and control values.
extern std::int32_t robAddress;   // the one robot the console drives, typed at start
extern bool exitProg;             // set by the quit key; ends the main loop
extern std::int8_t current_speed; // speed the movement keys apply, -100..100 in steps of 5
extern std::int8_t robLSpeed;     // left wheel speed sent every pass
extern std::int8_t robRSpeed;     // right wheel speed sent every pass
extern std::uint8_t robRedLed;    // RGB LED levels, 0..100
extern std::uint8_t robGreenLed;
extern std::uint8_t robBlueLed;
extern std::uint8_t robFlagsTx; // flag byte 0 as the PC sends it, shown under TRANSFER

// What each toggle key switched last, so the next press makes the opposite call.
extern bool smallLedsOn;
extern bool tvOn;
extern bool irOn;
extern bool obstacleAvoid;
extern bool cliffAvoid;
extern bool sleepOn;

extern std::uint32_t delayCounter; // pass counter of the polled keyboard's sampling divider

// Display values, refreshed from the library every pass.
extern std::int32_t robProx[8];
extern std::int32_t robProxAmb[8];
extern std::int32_t robGround[4];
extern std::int32_t robGroundAmb[4];
extern std::int32_t robAccX;
extern std::int32_t robAccY;
extern std::int32_t robAccZ;
extern std::int32_t robVertAngle;
extern std::int32_t robBattLevel;
extern std::int32_t robBattPercent;
extern std::uint8_t robFlagsRx; // status byte the robot sent, shown under RECEPTION
extern std::uint8_t robTvRemote;
extern std::uint8_t robSelector;
extern std::int32_t robLeftMotSteps;
extern std::int32_t robRightMotSteps;
extern std::int32_t robXPos;
extern std::int32_t robYPos;
extern std::int32_t robTheta;
extern double linkQualityToRob;
