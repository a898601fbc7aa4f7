// Fuzz target: arbitrary reply packets and arbitrary short or failed transfers through the real
// exchange (transferData and the USB transport) into the robot table.
//
// Input: one byte for the device (libusb set-up, base station present, interface claim), four
// bytes of seed that fill the whole table with arbitrary values, one byte for the robot count,
// then 71 bytes per exchange: its packet group, 3 bytes for the OUT transfer and 3 + 64 for the IN
// transfer (outcome, error code, short count, reply; see fuzz-libusb.cpp).
//
// After every exchange of group p: cells of robots outside 4p..4p+3 are unchanged; inside it the
// command values and addresses are unchanged, the send counters went up by one, the flag bytes
// lost at most their calibration requests, the delivery state and the error count moved as the
// reply kind says, and sensor values changed only for slots that carry data.
#include <libusb.h>

#include <cstring>

#include "byte-source.h"
#include "exchange-check.h"
#include "fuzz-libusb.h"
#include "morvik-lib/exchange.h"
#include "morvik-lib/packet-codec.h"
#include "morvik-lib/robot-table.h"
#include "usb-comm/usb-comm.h"

namespace {

using namespace morvik;
using namespace morvik::fuzz;

constexpr int kMaxExchanges = 8;
constexpr int kGroups = kMaxRobots / kRobotsPerGroup;

Snapshot before, after;

void exchangeAndCheck(int group) {
  const uint32_t registered = currNumRobots;
  currPacketId = group;
  takeSnapshot(before);
  clearSeen();
  transferData();
  takeSnapshot(after);

  if (currNumRobots != registered || currPacketId != group || TX_buffer[0] != kPacketHeader) {
    failExchange("an exchange changed the registration, the packet group or the header");
  }
  checkExchange(before, after, group, registered);
  checkTransfers(group);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  keepReportChannel();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ByteSource in(data, size);
  const uint8_t device = in.byte();
  // Mostly a working base station; sometimes no libusb, no device, or a refused interface.
  setDevice((device & 0x07) != 0, (device & 0x18) != 0, (device & 0x20) != 0 ? LIBUSB_ERROR_BUSY : 0);
  fillTable(in.word());
  currNumRobots = in.byte() % (kMaxRobots + 1);
  std::memset(TX_buffer, 0, sizeof TX_buffer);
  std::memset(RX_buffer, 0, sizeof RX_buffer);

  useSource(&in);
  openCommunication();
  TX_buffer[0] = kPacketHeader;
  for (int n = 0; n < kMaxExchanges && !in.empty(); ++n) {
    exchangeAndCheck(in.byte() % kGroups);
  }
  closeCommunication();
  useSource(nullptr);
  return 0;
}
