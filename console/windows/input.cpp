// The Windows console's keyboard: instead of reading key events it samples which keys are held,
// once every 41 passes of the main loop, and acts on the first held key of a fixed order.
#include "console-io.h"
#include "console-platform.h"
#include "console-state.h"
#include "key-actions.h"
#include "virtual-keys.h"

#include <array>

namespace {

using morvik::console::consolePlatform;
namespace vk = morvik::console::vk;

// The main loop runs as fast as the screen output allows; sampling the keys on every 41st pass
// keeps a held key from acting far more often than a user means it to.
constexpr std::uint32_t passesBetweenExaminations = 40;

// No key drives the robot while the help is shown.
void openHelp() {
  haltRobot();
  printHelp();
}

struct KeyBinding {
  std::uint8_t virtualKey;
  void (*action)();
};

// Tested in this order; the first held key wins, so left beats right, down beats up and any
// movement beats a speed change.
constexpr std::array<KeyBinding, 25> keyBindings{{
    {vk::left, turnLeft},
    {vk::right, turnRight},
    {vk::down, driveBackward},
    {vk::up, driveForward},
    {vk::keypadAdd, increaseSpeed},
    {vk::keypadSubtract, decreaseSpeed},
    {vk::space, resetCommands},
    {vk::letter('A'), pivotCounterclockwise},
    {vk::letter('S'), pivotClockwise},
    {vk::letter('R'), increaseRed},
    {vk::letter('E'), decreaseRed},
    {vk::letter('G'), increaseGreen},
    {vk::letter('F'), decreaseGreen},
    {vk::letter('B'), increaseBlue},
    {vk::letter('V'), decreaseBlue},
    {vk::letter('U'), toggleTvRemote},
    {vk::letter('I'), toggleIrs},
    {vk::letter('O'), toggleObstacleAvoidance},
    {vk::letter('P'), toggleCliffAvoidance},
    {vk::letter('J'), toggleSleep},
    {vk::letter('C'), toggleSmallLeds},
    {vk::letter('K'), requestSensorCalibration},
    {vk::letter('L'), requestOdometryCalibration},
    {vk::letter('H'), openHelp},
    {vk::letter('Q'), requestQuit},
}};

} // namespace

void handleKeyboardInput() {
  if (++delayCounter <= passesBetweenExaminations) {
    return;
  }
  delayCounter = 0;
  for (const KeyBinding &binding : keyBindings) {
    if (consolePlatform().keyHeld(binding.virtualKey)) {
      binding.action();
      return;
    }
  }
  stopWheels();
}

bool HKeyPressed() {
  return consolePlatform().keyHeld(vk::letter('H'));
}
