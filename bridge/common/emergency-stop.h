// The emergency stop's rule, shared by the bridges and the commanders. Each word (engage or
// release) carries a generation above every generation its writer had seen, and at least the
// wall clock in microseconds, so that a commander that has heard nothing yet still outranks
// words said before it started. The word with the highest generation holds; at equal
// generations an engage wins. A release therefore clears every engage said before it, whoever
// said it, and an engage said after it (or at the same time) stands. Bridges repeat the word
// they obey, so a bridge that starts later, or a commander killed while holding the stop, leaves
// it as it was: only an explicit release ends it.
#pragma once

#include <cstdint>
#include <string>

#include <dds/dds.h>

#include "qos.h"

namespace morvik::dds {

inline constexpr const char *kEstopTopic = "rt/morvik/estop";

struct EstopWord {
  bool engaged = false;
  uint64_t generation = 0; // 0: nothing said yet
  std::string origin;
};

// Whether `candidate` outranks `current`.
bool outranks(const EstopWord &candidate, const EstopWord &current);

// The generation of a new word from a writer that has seen `highestSeen`: above it, and at least
// `wallClockUs`.
uint64_t nextGeneration(uint64_t highestSeen, uint64_t wallClockUs);

uint64_t wallClockUs();

// Reliable, transient-local keep-last 1 per writer: a late reader gets every writer's latest word.
Qos estopWriterQos();
Qos estopReaderQos();

} // namespace morvik::dds
