// The client side of the bridges: the latest state of each robot, its standing command, and the
// base stations, over DDS. The Python remote module and the view's DDS source are built on it.
// Every function may be called from any thread; DDS delivers on threads of its own.
#pragma once

#include <dds/dds.h>
#include <morvik-link.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "morvik_msgs/msg/BaseStation.h"
#include "morvik_msgs/msg/RobotCommand.h"
#include "morvik_msgs/msg/RobotState.h"
#include "emergency-stop.h"

namespace morvik::dds {

struct RemoteRobot {
  bool seen = false;   // a state sample has arrived
  bool online = false; // its bridge is alive (a killed bridge is noticed within about a second)
  morvik_msgs_msg_dds__RobotState_ state{};
  int64_t receivedUs = 0; // steady clock when the latest sample arrived
  uint64_t samples = 0;   // state samples received
  int32_t commandReaders = 0; // bridges (or others) matched to this client's commands
  bool commandable = true;    // this client may command it (an observer's or a limited commander's
                              // enclave grants no command topic for it)
  // Ready: its state comes from a live bridge, and, when this client may command it, that bridge
  // hears this client's commands (a command written before that would reach nobody).
  bool ready() const { return seen && online && (!commandable || commandReaders > 0); }
};

// Milliseconds since the robot's last reply as of `nowUs` (steady clock): the age its latest state
// reported plus how old that state is here, so that a dead bridge shows growing ages. -1 while
// none is known (no state yet, or the robot never answered).
int64_t replyAgeMs(const RemoteRobot &robot, int64_t nowUs);
// The steady clock in microseconds, as RemoteRobot::receivedUs counts.
int64_t steadyNowUs();

struct BaseStationInfo {
  std::string host, portPath;
  int32_t processId = 0;
  int32_t state = MORVIK_BASE_STATION_NOT_OPENED;
  bool simulated = false;
  double exchangesPerS = 0;
  std::vector<int32_t> robots;
};

class RemoteSwarm {
public:
  // Joins the DDS domain, with DDS Security when `enclave` names an enclave folder. On failure
  // error() says why and nothing else works.
  explicit RemoteSwarm(uint32_t domain, const std::string &enclave = {});
  ~RemoteSwarm();
  RemoteSwarm(const RemoteSwarm &) = delete;
  RemoteSwarm &operator=(const RemoteSwarm &) = delete;

  std::string error() const; // why the constructor or the latest addRobot failed
  const std::string &configuration() const { return configuration_; }

  // Subscribes to the robot's state and opens its command topic; false (and error()) on failure,
  // and the robot is then not added. Adding a robot twice does nothing.
  bool addRobot(int32_t address);
  std::vector<int32_t> addresses() const;

  // A copy of what is known of the robot; false when it was never added.
  bool robot(int32_t address, RemoteRobot &out) const;

  // The robot's standing command as this client holds it. update() changes it and publishes the
  // whole command with a new sequence number, which it returns (0: the robot was never added or
  // the write failed). `requests` are sent with this command only.
  morvik_msgs_msg_dds__RobotCommand_ command(int32_t address) const;
  // Why the latest failed update() failed.
  std::string writeError() const;
  uint32_t update(int32_t address, const std::function<void(morvik_msgs_msg_dds__RobotCommand_ &)> &change);

  // Waits until the bridge reports that the command with this sequence number (or a later one
  // of this client's) has reached the robot, or until the deadline. Meanwhile nothing is locked.
  bool waitDelivered(int32_t address, uint32_t sequence, std::chrono::steady_clock::time_point deadline);
  // Waits until what is known of the robot satisfies `ready`, or until the deadline.
  bool waitFor(int32_t address, std::chrono::steady_clock::time_point deadline,
               const std::function<bool(const RemoteRobot &)> &ready);

  // Whether it has already.
  bool delivered(int32_t address, uint32_t sequence) const;
  // The newest sequence number this client published for the robot (0: none).
  uint32_t lastSequence(int32_t address) const;

  // Sends speed 0 to every robot this client has commanded (the rest of each command unchanged)
  // and waits until the bridges report each delivered, or until the deadline. Returns how many
  // did not confirm.
  int stopCommanded(std::chrono::steady_clock::time_point deadline);

  // The bridges that are alive, each with its latest base-station sample.
  std::vector<BaseStationInfo> baseStations() const;

  // The emergency stop: says engage (true) or release (false) with a generation above every word
  // heard so far, and returns that generation (0 and estopError() when it cannot be said: an
  // enclave without the right, a failed write).
  uint64_t sayEstop(bool engage);
  std::string estopError() const;
  // The word that holds, as heard from commanders and bridges.
  EstopWord estop() const;
  // How many bridges obey a word of at least this generation.
  size_t bridgesObeying(uint64_t generation) const;
  // Waits until at least `bridges` bridges (and one or more) obey the generation, or the deadline.
  bool waitObeyed(uint64_t generation, size_t bridges, std::chrono::steady_clock::time_point deadline);
  // Waits until `minimum` bridges (and one or more) are known and this client's emergency-stop
  // writer reaches every bridge known, or the deadline; returns the number of bridges known.
  size_t waitBridges(std::chrono::steady_clock::time_point deadline, size_t minimum = 1);

private:
  struct Link;
  static void onState(dds_entity_t reader, void *arg);
  static void onCommandMatched(dds_entity_t writer, const dds_publication_matched_status_t status, void *arg);
  static void onStateLiveliness(dds_entity_t reader, const dds_liveliness_changed_status_t status, void *arg);
  static void onBaseStation(dds_entity_t reader, void *arg);
  static void onBaseStationLiveliness(dds_entity_t reader, const dds_liveliness_changed_status_t status, void *arg);
  static bool isDelivered(const Link &link, uint32_t sequence);
  static void onEstopWord(dds_entity_t reader, void *arg);
  static void onEstopMatched(dds_entity_t writer, const dds_publication_matched_status_t status, void *arg);

  std::string error_, configuration_;
  dds_entity_t participant_ = 0;
  dds_entity_t baseStationReader_ = 0;
  std::mutex writing_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::map<int32_t, std::unique_ptr<Link>> links_;
  std::map<dds_instance_handle_t, BaseStationInfo> stations_; // by the bridge's writer
  uint32_t sequenceBase_ = 0;
  std::string writeError_;

  dds_entity_t estopReader_ = 0;
  dds_entity_t estopWriter_ = 0; // < 0: not allowed
  EstopWord estop_;                                   // the word that holds
  std::map<dds_instance_handle_t, uint64_t> bridgeWords_; // each bridge writer's latest generation
  int32_t estopReaders_ = 0;                          // readers matched to this client's word
  std::string estopError_;
};

} // namespace morvik::dds
