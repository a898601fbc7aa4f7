// A base station made of fuzz input: the seven libusb-1.0 functions the transport calls, answered
// from a ByteSource. Each bulk transfer takes its outcome (full, short, failed, failed after moving
// some bytes) and, for IN, the reply bytes from the input. Linked in place of the real libusb.
#pragma once

#include <cstdint>

#include "byte-source.h"

namespace morvik::fuzz {

struct TransferSeen {
  int count = 0;                 // bulk transfers in this direction since the last clear
  const uint8_t *data = nullptr; // buffer of the last one
  int length = 0;                // length asked for
  int moved = 0;                 // bytes reported as transferred
  int result = 0;                // what the last one returned
  uint8_t bytes[64] = {};        // OUT: what went out (first 64 bytes)
};

// Where the stand-in reads from; null answers every call as a plain, healthy device.
void useSource(ByteSource *source);
// Whether libusb_init succeeds and a base station is found; set before openCommunication().
void setDevice(bool initOk, bool present, int claimResult);
// Whether a device handle is open in the stand-in.
bool deviceOpen();

TransferSeen &outSeen();
TransferSeen &inSeen();
void clearSeen();

} // namespace morvik::fuzz
