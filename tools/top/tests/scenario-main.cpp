// morvik-top-sim's own course on a simulated swarm that shows every state: robot 3003 absent from
// the start (silent, never seen), 3001 given one speed and then left to the command timeout
// (timeout), 3009 with a nearly flat battery (battery), 3007 losing most of its replies (weak),
// 3005 on the charger pad (charging). Addresses not registered are left alone, so any --robots N
// works. For the terminal tests.
#include <morvik-link.h>
#include <morvik-sim.h>

#include <algorithm>

#include "top-program.h"

namespace {

constexpr uint32_t kCommandTimeoutMs = 300;

void setUpScenario(const std::vector<int32_t> &addresses) {
  auto registered = [&](int32_t address) {
    return std::find(addresses.begin(), addresses.end(), address) != addresses.end();
  };
  if (registered(3003)) {
    morvikSimSetRobotAbsent(3003, 1);
  }
  if (registered(3005)) {
    // The middle of the pad.
    morvikSimPlaceRobot(3005, MORVIK_SIM_CHARGER_X_MM + MORVIK_SIM_CHARGER_WIDTH_MM / 2,
                        MORVIK_SIM_CHARGER_Y_MM + MORVIK_SIM_CHARGER_HEIGHT_MM / 2, 0);
  }
  if (registered(3007)) {
    morvikSimSetRobotReplyLoss(3007, 0.6);
  }
  if (registered(3009)) {
    morvikSimSetBatteryCharge(3009, 0.05);
  }
  // Robots never given a speed are left alone by the timeout: only 3001 gets one.
  setCommandTimeout(kCommandTimeoutMs);
}

void driveTheOneToTimeOut() {
  setLeftSpeed(3001, 10); // unregistered: does nothing
  setRightSpeed(3001, 10);
}

} // namespace

int main(int argc, char **argv) {
  morvik::top::TopHooks hooks;
  hooks.beforeStart = setUpScenario;
  hooks.afterStart = driveTheOneToTimeOut;
  return morvik::top::runTop(argc, argv, hooks);
}
