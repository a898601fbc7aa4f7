// The recorder: while a recording runs, the exchange hands over each exchange as it happens. The
// hand-over only copies into a lock-free queue in static storage; a writer thread of the recorder's
// own writes the file, so the communication thread never waits for it and never touches the file.
#pragma once

#include <atomic>
#include <cstdint>

namespace morvik::recorder {

extern std::atomic<bool> recordingOn;

// Cheap test for the exchange: is a recording running?
inline bool wanted() {
  return recordingOn.load(std::memory_order_relaxed);
}

// One exchange, from the communication thread (the queue's only producer): the packet group, both
// 64-byte packets, both transfer results, the bytes of the reply that arrived and the reply slots
// decoded into the table (bit k = slot k). Notes a change of the registered robots first. Never blocks; a
// full queue drops the record and counts it.
void recordExchange(int32_t group, const uint8_t *command, const uint8_t *reply, int32_t sendResult,
                    int32_t receiveResult, int32_t receivedBytes, uint8_t decodedSlots);

// Capacity of the queue in records, for tests and the bench.
uint32_t queueCapacity();

// Tests only: while held, the writer takes nothing from the queue (as a stalled disk would).
void holdWriter(bool held);

} // namespace morvik::recorder
