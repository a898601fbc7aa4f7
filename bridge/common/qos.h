// The QoS of every topic, in one place so that the bridge and its clients always match.
// Every writer is reliable: ROS 2 subscribers default to reliable, and a best-effort writer would
// not match them. The cmd_vel reader alone is best-effort, so that both reliable publishers and
// best-effort ones (sensor-data QoS, joystick nodes) match it.
#pragma once

#include <dds/dds.h>

#include <memory>

namespace morvik::dds {

// How long a writer may go unheard before its readers count it gone. The bridge's participant
// asserts it on its own (automatic liveliness), so only a dead or cut-off process misses it.
inline constexpr dds_duration_t kLivelinessLease = DDS_MSECS(800);

// How long a command write may wait for the bridges to acknowledge earlier ones.
inline constexpr dds_duration_t kCommandWriteBlocking = DDS_SECS(2);

struct QosDeleter {
  void operator()(dds_qos_t *qos) const { dds_delete_qos(qos); }
};
using Qos = std::unique_ptr<dds_qos_t, QosDeleter>;

// Robot state and odometry: the latest sample is all that matters (keep-last 1), with writer
// liveliness.
Qos stateQos();
// Commands (command and cmd_vel): every one counts, so readers keep all and writers keep all
// until acknowledged; a commander that stops writing is judged by the bridge's command timeout.
Qos commandWriterQos();
Qos commandReaderQos();
// cmd_vel: best-effort, keeping every sample that does arrive.
Qos cmdVelReaderQos();
// The base station: transient-local, so a client that starts later gets every bridge's latest;
// the reader keeps a sample per bridge (the topic has one instance, written by every bridge).
Qos baseStationWriterQos();
Qos baseStationReaderQos();

} // namespace morvik::dds
