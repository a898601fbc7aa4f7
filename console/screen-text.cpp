/*
 * Writes the help and the robot info as plain text lines on standard output. Neither function
 * positions the cursor or clears anything, so the text starts wherever the caller has left the
 * cursor. The lines carry their own carriage return, because a line feed alone only moves down a
 * row on a terminal that does not translate it.
 */
#include "screen-text.h"

#include "console-state.h"

#include <cstdio>

// The text is written out by hand and not derived from the key handling. A changed key, or a
// changed limit such as maxLed, must be changed here as well.
void writeHelpLines() {
  std::printf("************\n\r");
  std::printf("*** HELP ***\n\r");
  std::printf("************\n\r");
  std::printf("\n\rMOVEMENT: when no key is pressed the speed sent to robot is 0\n\r");
  std::printf("+: increase speed used to control the robot\n\r");
  std::printf("-: decrease speed used to control the robot\n\r");
  std::printf("Arrow up: both motors forward\n\r");
  std::printf("Arrow down: both motors backward\n\r");
  std::printf("Arrow left: motor right forward\n\r");
  std::printf("Arrow right: motor left forward\n\r");
  std::printf("a: pivot counterclockwise (motor right forward, motor left backward)\n\r");
  std::printf("s: pivot clockwise (motor right backward, motor left forward)\n\r");
  std::printf("\n\rRGB COLOR:\n\r");
  std::printf("r: red power increase (max 100)\n\r");
  std::printf("e: red power decrease (min 0)\n\r");
  std::printf("g: green power increase (max 100)\n\r");
  std::printf("f: green power decrease (min 0)\n\r");
  std::printf("b: blue power increase (max 100)\n\r");
  std::printf("v: blue power decrease (min 0)\n\r");
  std::printf("\n\rGREEN LEDS:\n\r");
  std::printf("c: turn all small green leds on/off (toggle)\n\r");
  std::printf("\n\rFLAGS:\n\r");
  std::printf("u: enable/disable tv remote receiver (toggle)\n\r");
  std::printf("i: turn all IR emitters on/off (toggle)\n\r");
  std::printf("o: enable/disable obstacle avoidance (toggle)\n\r");
  std::printf("p: enable/disable cliff avoidance (toggle)\n\r");
  std::printf("j: goto sleep (the robot sleep for 1 minute)\n\r");
  std::printf("k: calibrate all sensors (proximity, ground, accelerometer)\n\r");
  std::printf("l: start odometry calibration\n\r");
  std::printf("\n\rOTHERS:\n\r");
  std::printf("spacebar: reset\n\r");
  std::printf("h: enter/exit help\n\r");
  std::printf("q: quit\n\r");
  std::printf("\n\rFLAGS received:\n\r");
  // The info screen shows this byte undecoded, so these lines are its key. For example, 0x03 means
  // in charge, button not pressed, not completely charged.
  std::printf("bit0: 0 = robot not in charge; 1 = robot in charge\n\r");
  std::printf("bit1: 0 = button pressed; 1 = button not pressed\n\r");
  std::printf("bit2: 0 = robot not charged; 1 = robot charged completely\n\r");
  std::printf("the remainig bits are not used\n\r");
}

namespace {

// "%#.2x" writes no "0x" for zero, so zero gets its own text.
void writeFlagsLine(std::uint8_t flags) {
  if (flags != 0) {
    // Two digits at least: 5 prints as 0x05 and 65 as 0x41. The cast is there because a
    // std::uint8_t argument is passed as int, while %x takes an unsigned.
    std::printf("%#.2x\n\r", static_cast<unsigned>(flags));
  } else {
    std::printf("0x00\n\r");
  }
}

} // namespace

// Prints the console state as it stands and fetches nothing, so the caller must have copied in
// fresh values first.
void writeRobotInfoLines() {
  std::printf("*****************************\n\r");
  std::printf("*** RECEPTION robot -> pc ***\t\tPress h for help\n\r");
  std::printf("*****************************\n\r");
  // puts adds the line feed itself, so the string ends with the carriage return only.
  std::puts("PROXIMITY\r");
  std::puts("Prox0\t Prox1\t Prox2\t Prox3\t Prox4\t Prox5\t Prox6\t Prox7\r");
  std::printf("%4d\t %4d\t %4d\t %4d\t %4d\t %4d\t %4d\t %4d\t\n\r", robProx[0], robProx[1], robProx[2],
              robProx[3], robProx[4], robProx[5], robProx[6], robProx[7]);
  std::puts("PROXIMITY AMBIENT\r");
  std::puts("Prox0\t Prox1\t Prox2\t Prox3\t Prox4\t Prox5\t Prox6\t Prox7\r");
  std::printf("%4d\t %4d\t %4d\t %4d\t %4d\t %4d\t %4d\t %4d\t\n\r", robProxAmb[0], robProxAmb[1],
              robProxAmb[2], robProxAmb[3], robProxAmb[4], robProxAmb[5], robProxAmb[6], robProxAmb[7]);
  std::puts("GROUND\r");
  std::puts("ground0\t ground1\t ground2\t ground3\r");
  // The double tabs keep the values under their headings. " ground1" fills columns 8 to 15, so its
  // tab jumps to 24; the shorter " %4d" ends at 13 and needs one tab to 16 and another to 24.
  std::printf("%4d\t %4d\t\t %4d\t\t %4d\t\n\r", robGround[0], robGround[1], robGround[2], robGround[3]);
  std::puts("GROUND AMBIENT\r");
  std::puts("ground0\t ground1\t ground2\t ground3\r");
  std::printf("%4d\t %4d\t\t %4d\t\t %4d\t\n\r", robGroundAmb[0], robGroundAmb[1], robGroundAmb[2],
              robGroundAmb[3]);
  std::puts("ACCELEROMETER\r");
  std::printf("X:%4d\t Y:%4d\t Z:%4d\t\r\n", robAccX, robAccY, robAccZ);
  std::printf("angle: %3d degrees (on vertical wall)\n\r", robVertAngle);
  std::puts("BATTERY\r");
  std::printf("adc: %4d (~%3d%%)\n\r", robBattLevel, robBattPercent);
  std::puts("FLAGS\r");
  writeFlagsLine(robFlagsRx);
  std::puts("TV REMOTE\r");
  // The precision pads with a zero: 7 prints as 07.
  std::printf("%.2d\n\r", static_cast<unsigned>(robTvRemote));
  std::puts("SELECTOR\r");
  std::printf("%.2d\n\r", static_cast<unsigned>(robSelector));
  std::puts("MOTORS ENCODERS\r");
  // A sign and ten digits hold any 32-bit count, so the line keeps its width from one redraw to
  // the next: 1234 prints as +0000001234. The casts match the l in the format.
  std::printf("l: %+.10ld r: %+.10ld\n\r", static_cast<long>(robLeftMotSteps),
              static_cast<long>(robRightMotSteps));
  std::puts("ODOMETRY\r");
  std::printf("X:%4d\t Y:%4d\t theta:%4d\t\r\n", robXPos, robYPos, robTheta);
  std::printf("****************************\n\r");
  std::printf("*** TRANSFER robot <- pc ***\n\r");
  std::printf("****************************\n\r");
  std::puts("SPEED\r");
  std::printf("speed to send: %+3d\t\r\n", current_speed);
  std::printf("left: %+3d\t right: %+3d\t\n\r", robLSpeed, robRSpeed);
  std::puts("RGB LEDS\r");
  // The levels are 8-bit values, but they are passed as int, so %3d prints them as numbers and not
  // as characters.
  std::printf("r: %3d\t g: %3d\t b: %3d\t\n\r", robRedLed, robGreenLed, robBlueLed);
  std::puts("FLAGS\r");
  writeFlagsLine(robFlagsTx);
  std::puts("\nRF LINK QUALITY\r");
  // Six places are just enough for 100.00; 7.5 is padded on the left and prints as 7.50.
  std::printf("%6.2f %%\r\n", linkQualityToRob);
}
