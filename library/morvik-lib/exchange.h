// One exchange with the base station for the packet group currPacketId.
#pragma once

#include <cstdint>

namespace morvik {

// Stops the group's robots whose command timeout ran out, builds and sends the command packet,
// withdraws calibration requests after their third send, receives the reply, advances the delivery
// states, decodes the reply into the table and notes each robot's reply or miss.
// Communication thread only; holds no lock during either USB transfer.
void transferData();

// Exchanges since load, any thread.
uint64_t exchangeCount();

// How long the latest exchange took, from its build to its decode, in microseconds; 0 before the
// first. Any thread.
int64_t lastExchangeDurationMicros();

} // namespace morvik
