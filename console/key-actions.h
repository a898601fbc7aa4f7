// What the console's keys do, independent of how a build reads its keyboard. Every action works on
// the console state and, where it says so, calls the library for robAddress.
#pragma once

// Wheel speeds from current_speed.
void driveForward();          // both wheels current_speed
void driveBackward();         // both wheels -current_speed
void turnLeft();              // right wheel only
void turnRight();             // left wheel only
void pivotCounterclockwise(); // left backward, right forward
void pivotClockwise();        // left forward, right backward
void stopWheels();            // both wheels 0

// Speed step and LED levels, held within their limits.
void increaseSpeed(); // +5, at most 100
void decreaseSpeed(); // -5, at least -100
void increaseRed();   // +1, at most 100
void decreaseRed();   // -1, at least 0
void increaseGreen();
void decreaseGreen();
void increaseBlue();
void decreaseBlue();

// Toggles: store the new state, then make the matching library call.
void toggleSmallLeds();
void toggleTvRemote();
void toggleIrs();
void toggleObstacleAvoidance();
void toggleCliffAvoidance();
void toggleSleep();

void requestSensorCalibration();
void requestOdometryCalibration();

// Speed step, LED levels and sent flags back to 0; small LEDs off and the robot's flags cleared.
// Wheel speeds and toggle states stay.
void resetCommands();

void requestQuit();

// Both wheels to 0, in the console state and in the robot's row at once, not only at the next pass.
void haltRobot();
// haltRobot, then the library's stopRobots: every registered robot is sent speed 0 and the call waits
// until it has it, at most 200 ms and a rotation. For when the console stops attending to the robot
// (q, Ctrl-C, Ctrl-\, the other signals, the end of input, suspend) and nothing would stop it later.
void haltRobotAndWait();
