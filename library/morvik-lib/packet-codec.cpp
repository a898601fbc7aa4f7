#include "packet-codec.h"

#include "reply-decoder.h"
#include "robot-table.h"

namespace morvik {

uint8_t speed(int8_t value) {
  if (value >= 0) {
    return static_cast<uint8_t>(value | 0x80);
  }
  // -128 has no 7-bit magnitude; sending it as -127 keeps full reverse from turning into a stop.
  const int magnitude = value == INT8_MIN ? 127 : -value;
  return static_cast<uint8_t>(magnitude & 0x7F);
}

namespace {

// The row whose command a slot carries. A robot may still be named at an index besides the one it
// is registered at (an index that left the registration, or a duplicate address): every slot that
// names it carries the command of its registered row, so that it never hears two commands that
// differ, in one packet or from two groups. A slot naming no registered robot carries its own row,
// cleared when its index left the registration, which tells that robot to stop.
int32_t commandRow(int32_t index) {
  const int32_t registered = getIdFromAddress(robotAddress[index]);
  return registered >= 0 ? registered : index;
}

void buildSlot(int32_t slotIndex, uint8_t *slot) {
  const int32_t index = commandRow(slotIndex);
  if (sleepEnabledFlag[index] == 1) {
    // Sleep form: the flag byte 0 and the address, nothing else.
    slot[0] = slot[1] = slot[2] = 0;
    slot[3] = flagsTX[2 * index];
    slot[4] = slot[5] = slot[6] = slot[7] = 0;
  } else {
    slot[0] = redLed[index];
    slot[1] = blueLed[index];
    slot[2] = greenLed[index];
    slot[3] = flagsTX[2 * index];
    slot[4] = speed(rightSpeed[index]);
    slot[5] = speed(leftSpeed[index]);
    slot[6] = smallLeds[index];
    slot[7] = flagsTX[2 * index + 1];
  }
  const int32_t address = robotAddress[slotIndex];
  slot[13] = static_cast<uint8_t>((address >> 8) & 0xFF);
  slot[14] = static_cast<uint8_t>(address & 0xFF);
}

} // namespace

void buildCommandSlots(int32_t group, uint8_t *tx) {
  for (int32_t k = 0; k < kRobotsPerGroup; ++k) {
    buildSlot(kRobotsPerGroup * group + k, tx + 1 + kCommandSlotSize * k);
  }
}

void decodeReplySlot(int32_t i, const uint8_t *slot) {
  decodeReplyFields(slot, [i](ReplyField field, int32_t value) {
    const int f = static_cast<int>(field);
    if (field <= ReplyField::Proximity7) {
      proxValue[kProxPerRobot * i + f - static_cast<int>(ReplyField::Proximity0)] = value;
    } else if (field <= ReplyField::ProximityAmbient7) {
      proxAmbientValue[kProxPerRobot * i + f - static_cast<int>(ReplyField::ProximityAmbient0)] = value;
    } else if (field <= ReplyField::Ground3) {
      groundValue[kGroundPerRobot * i + f - static_cast<int>(ReplyField::Ground0)] = value;
    } else if (field <= ReplyField::GroundAmbient3) {
      groundAmbientValue[kGroundPerRobot * i + f - static_cast<int>(ReplyField::GroundAmbient0)] = value;
    } else {
      switch (field) {
      case ReplyField::AccX:
        accX[i] = value;
        break;
      case ReplyField::AccY:
        accY[i] = value;
        break;
      case ReplyField::AccZ:
        accZ[i] = value;
        break;
      case ReplyField::BatteryAdc:
        batteryAdc[i] = static_cast<uint32_t>(value);
        break;
      case ReplyField::Selector:
        selector[i] = static_cast<uint8_t>(value);
        break;
      case ReplyField::TvRemoteCommand:
        tvRemote[i] = static_cast<uint8_t>(value);
        break;
      case ReplyField::FlagRX:
        flagsRX[i] = static_cast<uint8_t>(value);
        break;
      case ReplyField::LeftMotSteps:
        leftMotSteps[i] = value;
        break;
      case ReplyField::RightMotSteps:
        rightMotSteps[i] = value;
        break;
      case ReplyField::OdomTheta:
        odomTheta[i] = value;
        break;
      case ReplyField::OdomXpos:
        odomXpos[i] = value;
        break;
      case ReplyField::OdomYpos:
        odomYpos[i] = value;
        break;
      default:
        break;
      }
    }
  });
}

void decodeReplySlots(int32_t group, const uint8_t *rx) {
  for (int32_t k = 0; k < kRobotsPerGroup; ++k) {
    decodeReplySlot(kRobotsPerGroup * group + k, rx + kReplySlotSize * k);
  }
}

} // namespace morvik
