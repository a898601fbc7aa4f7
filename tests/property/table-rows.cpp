#include "table-rows.h"

#include <cstdio>

#include "morvik-lib/robot-table.h"

namespace morvik::property {

CommandRow commandRow(int i) {
  CommandRow row;
  row.left = leftSpeed[i];
  row.right = rightSpeed[i];
  row.red = redLed[i];
  row.green = greenLed[i];
  row.blue = blueLed[i];
  row.leds = smallLeds[i];
  row.flags0 = static_cast<uint8_t>(flagsTX[2 * i] & ~kCalibrationRequest0);
  row.flags1 = static_cast<uint8_t>(flagsTX[2 * i + 1] & ~kCalibrationRequest1);
  row.sleep = sleepEnabledFlag[i];
  return row;
}

std::string describe(const CommandRow &r) {
  char text[160];
  std::snprintf(text, sizeof text, "speeds %d/%d rgb %u/%u/%u leds 0x%02x flags 0x%02x/0x%02x sleep %u",
                r.left, r.right, r.red, r.green, r.blue, r.leds, r.flags0, r.flags1, r.sleep);
  return text;
}

bool sensorRowUntouched(int i) {
  for (int k = 0; k < kProxPerRobot; ++k) {
    if (proxValue[kProxPerRobot * i + k] != 0 || proxAmbientValue[kProxPerRobot * i + k] != 0) {
      return false;
    }
  }
  for (int k = 0; k < kGroundPerRobot; ++k) {
    if (groundValue[kGroundPerRobot * i + k] != 0 || groundAmbientValue[kGroundPerRobot * i + k] != 0) {
      return false;
    }
  }
  return accX[i] == 0 && accY[i] == 0 && accZ[i] == 0 && batteryAdc[i] == 0u && selector[i] == 0 &&
         tvRemote[i] == 0 && flagsRX[i] == 0 && leftMotSteps[i] == 0 && rightMotSteps[i] == 0 &&
         odomTheta[i] == 0 && odomXpos[i] == 0 && odomYpos[i] == 0 && lastMessageSentFlag[i] != 3;
}

} // namespace morvik::property
