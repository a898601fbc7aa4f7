/*
 * Ranks emergency-stop words, numbers new ones, and builds the QoS under which commanders and
 * bridges exchange them on one shared topic.
 */
#include "emergency-stop.h"

#include <algorithm>
#include <chrono>

namespace morvik::dds {

bool outranks(const EstopWord &candidate, const EstopWord &current) {
  if (candidate.generation != current.generation) {
    return candidate.generation > current.generation;
  }
  // A word equal in both fields does not outrank, so a bridge hearing its own echo changes
  // nothing.
  return candidate.engaged && !current.engaged;
}

uint64_t nextGeneration(uint64_t highestSeen, uint64_t wallClock) {
  // Having seen 500, a clock at 300 gives 501 and a clock at 900 gives 900.
  return std::max(highestSeen + 1, wallClock);
}

uint64_t wallClockUs() {
  // The system clock, because generations are compared between processes and machines, whose
  // steady clocks share no epoch.
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

Qos estopWriterQos() {
  Qos qos(dds_create_qos());
  dds_qset_reliability(qos.get(), DDS_RELIABILITY_RELIABLE, DDS_SECS(1));
  dds_qset_durability(qos.get(), DDS_DURABILITY_TRANSIENT_LOCAL);
  dds_qset_history(qos.get(), DDS_HISTORY_KEEP_LAST, 1);
  dds_qset_liveliness(qos.get(), DDS_LIVELINESS_AUTOMATIC, kLivelinessLease);
  return qos;
}

Qos estopReaderQos() {
  Qos qos(dds_create_qos());
  dds_qset_reliability(qos.get(), DDS_RELIABILITY_RELIABLE, DDS_SECS(1));
  dds_qset_durability(qos.get(), DDS_DURABILITY_TRANSIENT_LOCAL);
  // One instance written by every commander and bridge: room for each one's latest word.
  dds_qset_history(qos.get(), DDS_HISTORY_KEEP_ALL, 0);
  dds_qset_liveliness(qos.get(), DDS_LIVELINESS_AUTOMATIC, DDS_INFINITY);
  return qos;
}

} // namespace morvik::dds
