#include "qos.h"

namespace morvik::dds {

namespace {

Qos reliable() {
  Qos qos(dds_create_qos());
  dds_qset_reliability(qos.get(), DDS_RELIABILITY_RELIABLE, DDS_MSECS(100));
  dds_qset_liveliness(qos.get(), DDS_LIVELINESS_AUTOMATIC, kLivelinessLease);
  return qos;
}

} // namespace

Qos stateQos() {
  Qos qos = reliable();
  dds_qset_history(qos.get(), DDS_HISTORY_KEEP_LAST, 1);
  return qos;
}

Qos commandWriterQos() {
  Qos qos = reliable();
  // A burst of commands faster than a lossy network acknowledges them holds the writer back
  // (nothing is dropped); it may wait this long for room before a write fails.
  dds_qset_reliability(qos.get(), DDS_RELIABILITY_RELIABLE, kCommandWriteBlocking);
  dds_qset_history(qos.get(), DDS_HISTORY_KEEP_ALL, 0);
  return qos;
}

Qos commandReaderQos() {
  Qos qos = reliable();
  // A reader's liveliness only has to be no stricter than the writer's: accept any writer (a
  // ROS 2 publisher offers infinite lease).
  dds_qset_liveliness(qos.get(), DDS_LIVELINESS_AUTOMATIC, DDS_INFINITY);
  dds_qset_history(qos.get(), DDS_HISTORY_KEEP_ALL, 0);
  return qos;
}

Qos cmdVelReaderQos() {
  Qos qos = commandReaderQos();
  dds_qset_reliability(qos.get(), DDS_RELIABILITY_BEST_EFFORT, 0);
  return qos;
}

Qos baseStationWriterQos() {
  Qos qos = reliable();
  dds_qset_durability(qos.get(), DDS_DURABILITY_TRANSIENT_LOCAL);
  dds_qset_history(qos.get(), DDS_HISTORY_KEEP_LAST, 1);
  return qos;
}

Qos baseStationReaderQos() {
  Qos qos = reliable();
  dds_qset_durability(qos.get(), DDS_DURABILITY_TRANSIENT_LOCAL);
  dds_qset_history(qos.get(), DDS_HISTORY_KEEP_LAST, 64);
  return qos;
}

} // namespace morvik::dds
