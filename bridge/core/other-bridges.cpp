/*
 * Finds other bridges by reading base-station samples and puts the result into words. The
 * constructor sets up a reader and a waitset that wakes on its data; serving() then alternates
 * between taking what has arrived and sleeping until more comes or the window ends. refusalFor and
 * warningFor share one sentence builder and differ in the verb and the closing advice.
 */
#include "other-bridges.h"

#include <algorithm>

#include "morvik_msgs/msg/BaseStation.h"
#include "qos.h"
#include "take-all.h"
#include "topics.h"

namespace morvik::dds {

namespace {

// The robots of one base-station sample that are also in `addresses`.
std::vector<int32_t> sharedRobots(const morvik_msgs_msg_dds__BaseStation_ &sample, const std::vector<int32_t> &addresses) {
  std::vector<int32_t> shared;
  for (uint32_t i = 0; i < sample.robots._length; ++i) {
    const int32_t robot = sample.robots._buffer[i];
    if (std::find(addresses.begin(), addresses.end(), robot) != addresses.end()) {
      shared.push_back(robot);
    }
  }
  return shared;
}

} // namespace

BridgeFinder::BridgeFinder(dds_entity_t participant) {
  const dds_entity_t topic = dds_create_topic(participant, &morvik_msgs_msg_dds__BaseStation__desc, kBaseStationTopic,
                                              nullptr, nullptr);
  Qos qos = baseStationReaderQos();
  // A failed step hands its negative code on to the next one instead of creating anything on it,
  // so the one check for ready_ at the end covers the whole chain.
  reader_ = topic < 0 ? topic : dds_create_reader(participant, topic, qos.get(), nullptr);
  waitset_ = dds_create_waitset(participant);
  const dds_entity_t arrived = reader_ < 0 ? reader_ : dds_create_readcondition(reader_, DDS_ANY_STATE);
  // Without a reader nothing can be found; the bridge's own entities report such a fault.
  ready_ = reader_ > 0 && waitset_ > 0 && arrived > 0 && dds_waitset_attach(waitset_, arrived, 0) == DDS_RETCODE_OK;
}

BridgeFinder::~BridgeFinder() {
  dds_delete(waitset_);
  dds_delete(reader_); // the topic stays for the bridge's own writer
}

std::vector<OtherBridge> BridgeFinder::serving(const std::vector<int32_t> &addresses, dds_duration_t window,
                                               dds_entity_t ownWriter) {
  std::vector<OtherBridge> found;
  if (!ready_) {
    return found;
  }
  dds_instance_handle_t own = 0;
  dds_get_instance_handle(ownWriter, &own);
  const dds_time_t deadline = dds_time() + window;
  for (;;) {
    takeAll<morvik_msgs_msg_dds__BaseStation_>(reader_, [&](const auto &batch) {
      batch.forEachValid([&](const morvik_msgs_msg_dds__BaseStation_ &sample, const dds_sample_info_t &info) {
        // The own writer's samples name the very robots asked about, so counting them would make a
        // bridge refuse itself.
        if (info.publication_handle == own) {
          return;
        }
        OtherBridge other;
        other.shared = sharedRobots(sample, addresses);
        if (other.shared.empty()) {
          return;
        }
        other.host = sample.host != nullptr ? sample.host : "";
        other.portPath = sample.port_path != nullptr ? sample.port_path : "";
        other.processId = sample.process_id;
        other.writer = info.publication_handle;
        found.push_back(std::move(other));
      });
    });
    // Checked after a take, so that samples arriving just as the window ends still get a last
    // look: the wait returns at the deadline, the loop takes once more and then leaves.
    if (!found.empty() || dds_time() >= deadline) {
      break;
    }
    // The result is not needed, as the loop takes and checks again whether data or the deadline
    // ended the wait. A sample that shares no robot wakes it too; the deadline stays the same, so
    // such samples cannot stretch the window.
    dds_waitset_wait_until(waitset_, nullptr, 0, deadline);
  }
  return found;
}

namespace {

// "robots 3001, 3002 are <verb> the bridge of process 4242 on lab-pc-2 (base station 1-4)", one
// clause per bridge.
std::string servedBy(const std::vector<OtherBridge> &others, const char *verb) {
  std::string line;
  for (const OtherBridge &other : others) {
    if (!line.empty()) {
      line += "; ";
    }
    line += other.shared.size() == 1 ? "robot " : "robots ";
    for (size_t i = 0; i < other.shared.size(); ++i) {
      line += (i == 0 ? "" : ", ") + std::to_string(other.shared[i]);
    }
    line += (other.shared.size() == 1 ? " is " : " are ");
    line += verb + std::string(" the bridge of process ") + std::to_string(other.processId) + " on " +
            (other.host.empty() ? std::string("an unnamed host") : other.host) + " (base station " +
            (other.portPath.empty() ? std::string("the first one found") : other.portPath) + ")";
  }
  return line;
}

} // namespace

// Needs at least one bridge: an empty list would leave only the text from the colon on.
std::string refusalFor(const std::vector<OtherBridge> &others) {
  return servedBy(others, "already served by") + ": one bridge per robot; stop that one or name other robots";
}

std::string warningFor(const std::vector<OtherBridge> &others) {
  return "warning: " + servedBy(others, "also served by") +
         ": two base stations drive them; stop one of the bridges";
}

} // namespace morvik::dds
