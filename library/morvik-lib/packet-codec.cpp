#include "packet-codec.h"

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

// Reply fields are little-endian, 16-bit ones signed.
int32_t field16(const uint8_t *bytes) {
  return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
}

int32_t field32(const uint8_t *bytes) {
  return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                              (static_cast<uint32_t>(bytes[2]) << 16) |
                              (static_cast<uint32_t>(bytes[3]) << 24));
}

} // namespace

void buildCommandSlots(int32_t group, uint8_t *tx) {
  for (int32_t k = 0; k < kRobotsPerGroup; ++k) {
    buildSlot(kRobotsPerGroup * group + k, tx + 1 + kCommandSlotSize * k);
  }
}

void decodeReplySlot(int32_t i, const uint8_t *slot) {
  Relaxed<int32_t> *prox = &proxValue[kProxPerRobot * i];
  Relaxed<int32_t> *proxAmbient = &proxAmbientValue[kProxPerRobot * i];
  Relaxed<int32_t> *ground = &groundValue[kGroundPerRobot * i];
  Relaxed<int32_t> *groundAmbient = &groundAmbientValue[kGroundPerRobot * i];

  switch (slot[0]) {
  case kReplyProximity:
  case kReplyProximityAmbient: {
    // Seven of the eight sensors; sensor 4 travels with the ground set.
    Relaxed<int32_t> *row = slot[0] == kReplyProximity ? prox : proxAmbient;
    row[0] = field16(slot + 1);
    row[1] = field16(slot + 3);
    row[2] = field16(slot + 5);
    row[3] = field16(slot + 7);
    row[5] = field16(slot + 9);
    row[6] = field16(slot + 11);
    row[7] = field16(slot + 13);
    if (slot[0] == kReplyProximity) {
      flagsRX[i] = slot[15];
    } else {
      selector[i] = slot[15];
    }
    break;
  }
  case kReplyGroundAccXY:
    prox[4] = field16(slot + 1);
    for (int32_t k = 0; k < kGroundPerRobot; ++k) {
      ground[k] = field16(slot + 3 + 2 * k);
    }
    accX[i] = field16(slot + 11);
    accY[i] = field16(slot + 13);
    tvRemote[i] = slot[15];
    break;
  case kReplyGroundAmbientAccZBattery:
    proxAmbient[4] = field16(slot + 1);
    for (int32_t k = 0; k < kGroundPerRobot; ++k) {
      groundAmbient[k] = field16(slot + 3 + 2 * k);
    }
    accZ[i] = field16(slot + 11);
    batteryAdc[i] = static_cast<uint32_t>(field16(slot + 13));
    break;
  case kReplyMotorsOdometry:
    leftMotSteps[i] = field32(slot + 1);
    rightMotSteps[i] = field32(slot + 5);
    odomTheta[i] = field16(slot + 9) / 10; // tenths on the wire; C++ division truncates toward 0
    odomXpos[i] = field16(slot + 11);
    odomYpos[i] = field16(slot + 13);
    break;
  default:
    break;
  }
}

void decodeReplySlots(int32_t group, const uint8_t *rx) {
  for (int32_t k = 0; k < kRobotsPerGroup; ++k) {
    decodeReplySlot(kRobotsPerGroup * group + k, rx + kReplySlotSize * k);
  }
}

} // namespace morvik
