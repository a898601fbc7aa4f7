// The recorder: while a recording runs, the exchange hands over each exchange as it happens. The
// hand-over only copies into a lock-free queue in static storage; a writer thread of the recorder's
// own writes the file, so the communication thread never waits for it and never touches the file.
#pragma once

#include <atomic>
#include <cstdint>

#include "recording-format.h"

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

// From the communication thread (as recordExchange): the command timeout stopped the robot at
// `index` at clock reading `now`. Never blocks.
void recordCommandTimeout(int32_t index, int32_t address, int64_t now);

// Any thread: hands a tracked pose, `ageMicros` old now, to the next exchange; false when the
// mailbox is full (the pose is dropped and counted).
bool handTrackedPose(const recording::Pose &pose, int64_t ageMicros);

// Capacity of the queue in records, for tests and the bench.
uint32_t queueCapacity();

// Tests only: whether the simulator's true poses are sampled (they are unless told otherwise), so
// that a test can count exactly the records its exchanges make.
void recordTruePoses(bool on);

// Tests only: while held, the writer takes nothing from the queue (as a stalled disk would).
void holdWriter(bool held);

} // namespace morvik::recorder
