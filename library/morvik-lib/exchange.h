// One exchange with the base station for the packet group currPacketId.
#pragma once

namespace morvik {

// Builds and sends the command packet, withdraws calibration requests after their third send,
// receives the reply, advances the delivery states and decodes the reply into the table.
// Communication thread only; holds no lock during either USB transfer.
void transferData();

} // namespace morvik
