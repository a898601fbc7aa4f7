#include "exchange-check.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "fuzz-libusb.h"
#include "morvik-lib/packet-codec.h"
#include "morvik-lib/robot-table.h"

namespace morvik::fuzz {

namespace {

int reportFd = 2;

[[noreturn]] void fail(const char *what, const Column *column = nullptr, int robot = 0, double before = 0,
                       double after = 0, double expected = 0) {
  dprintf(reportFd, "exchange fuzz: %s", what);
  if (column != nullptr) {
    dprintf(reportFd, " (%s of robot %d: %.0f became %.0f, expected %.0f)", column->name.c_str(), robot,
            before, after, expected);
  }
  dprintf(reportFd, "\n");
  std::abort();
}

uint8_t deliveryAfter(uint8_t before, bool carriesData) {
  uint8_t state = before == 0 ? 1 : before == 1 ? 2 : before;
  if (carriesData && state == 2) {
    state = 3;
  }
  return state;
}

// The command packet went out whole: a reply read after a failed send answers an earlier packet.
bool packetWentOut() {
  const TransferSeen &out = outSeen();
  return deviceOpen() && out.count == 1 && out.result >= 0 && out.moved >= 61;
}

// Slot k of the reply arrived whole after a packet that went out.
bool slotAnswered(int k) {
  return packetWentOut() && inSeen().count == 1 && inSeen().moved >= kReplySlotSize * (k + 1) &&
         replyCarriesData(RX_buffer[kReplySlotSize * k]);
}

// `decoded` is what the codec makes of the robot's own reply slot, for sensor cells.
void checkCell(const Column &c, int robot, int k, double before, double after, double decoded, int group,
               uint32_t registered) {
  const int first = kRobotsPerGroup * group;
  if (robot < first || robot >= first + kRobotsPerGroup) {
    if (after != before) {
      fail("a robot outside the served group changed", &c, robot, before, after, before);
    }
    return;
  }
  const bool data = slotAnswered(robot - first);
  const bool sent = packetWentOut();
  double expected = before;
  switch (c.kind) {
  case ColumnKind::Registration:
  case ColumnKind::Command:
  case ColumnKind::Derived:
    break;
  case ColumnKind::Counter:
    // Only a packet that went out counts as one of a request's three sends.
    expected = sent ? static_cast<uint8_t>(static_cast<unsigned>(before) + 1) : before;
    break;
  case ColumnKind::CommandFlags: {
    // Byte 0 carries the sensor calibration request (bit 4), byte 1 the odometry one (bit 0); each
    // is withdrawn once its counter, after this send, stands above 2.
    const uint8_t request = k == 0 ? 0x10 : 0x01;
    const uint8_t counter = k == 0 ? calibrationSent[robot] : calibrateOdomSent[robot];
    const auto b = static_cast<uint8_t>(before);
    expected = sent && counter > 2 ? static_cast<uint8_t>(b & ~request) : b;
    break;
  }
  case ColumnKind::Sensor:
    expected = data ? decoded : before;
    break;
  case ColumnKind::Delivery:
    expected = sent ? deliveryAfter(static_cast<uint8_t>(before), data) : before;
    break;
  case ColumnKind::Errors:
    expected = before + (!data && static_cast<uint32_t>(robot) < registered ? 1.0 : 0.0);
    break;
  case ColumnKind::Exchanges:
    expected = before + (static_cast<uint32_t>(robot) < registered ? 1.0 : 0.0);
    break;
  case ColumnKind::ReplyTime:
    expected = data ? after : before; // a clock reading: only whether it moved can be checked
    break;
  case ColumnKind::Missed:
    expected = data ? 0.0
               : static_cast<uint32_t>(robot) < registered && before < INT32_MAX ? before + 1.0
                                                                                 : before;
    break;
  }
  if (after != expected) {
    fail("a robot of the served group changed in a way the exchange does not allow", &c, robot, before, after,
         expected);
  }
}

} // namespace

void checkTransfers(int group) {
  const TransferSeen &out = outSeen();
  const TransferSeen &in = inSeen();
  if (!deviceOpen()) {
    if (out.count != 0 || in.count != 0) {
      fail("a transfer without an open device");
    }
    for (int k = 0; k < kRobotsPerGroup; ++k) {
      if (RX_buffer[kReplySlotSize * k] != 0) {
        fail("a reply kind survived an exchange that received nothing");
      }
    }
    return;
  }
  if (out.count != 1 || in.count != 1) {
    fail("an exchange is not exactly one bulk write and one bulk read");
  }
  if (out.data != TX_buffer || out.length != kPacketSize || in.data != RX_buffer ||
      in.length != kPacketSize) {
    fail("a transfer outside the two packet buffers");
  }
  if (out.bytes[0] != kPacketHeader) {
    fail("the command packet lost its header");
  }
  const int first = kRobotsPerGroup * group;
  for (int k = 0; k < kRobotsPerGroup; ++k) {
    const uint8_t *slot = out.bytes + 1 + kCommandSlotSize * k;
    const auto address = static_cast<uint16_t>(robotAddress[first + k]);
    if (slot[13] != (address >> 8) || slot[14] != (address & 0xFF)) {
      fail("a command slot carries another robot's address");
    }
    for (int b = 8; b <= 12; ++b) {
      if (slot[b] != 0) {
        fail("a spare command slot byte is not zero");
      }
    }
    // Kind bytes are cleared before the read; one the read did not reach must still be 0.
    if (kReplySlotSize * k >= in.moved && RX_buffer[kReplySlotSize * k] != 0) {
      fail("a reply kind the transfer did not deliver");
    }
  }
}

void checkExchange(const Snapshot &before, const Snapshot &after, int group, uint32_t registered) {
  // What the codec makes of each slot that carries data, decoded into its own robot's row of the
  // table as it was before; the exchange must have come to the same.
  static Snapshot decoded;
  const int first = kRobotsPerGroup * group;
  restoreSnapshot(before);
  for (int k = 0; k < kRobotsPerGroup; ++k) {
    if (slotAnswered(k)) {
      decodeReplySlot(first + k, RX_buffer + kReplySlotSize * k);
    }
  }
  takeSnapshot(decoded);
  restoreSnapshot(after);

  const auto &columns = tableColumns();
  for (size_t c = 0; c < columns.size(); ++c) {
    const int per = columns[c].perRobot;
    for (size_t cell = 0; cell < before.cells[c].size(); ++cell) {
      checkCell(columns[c], static_cast<int>(cell) / per, static_cast<int>(cell) % per, before.cells[c][cell],
                after.cells[c][cell], decoded.cells[c][cell], group, registered);
    }
  }
}

void keepReportChannel() {
  reportFd = dup(2);
}

void failExchange(const char *what) {
  fail(what);
}

} // namespace morvik::fuzz
