// The bridge between one library instance and DDS: per robot a state and an odometry writer and
// two command readers, and one base-station writer. The library must be communicating with the
// robots (startCommunication) from start() on; the bridge only reads and sets through the public
// functions.
#pragma once

#include <dds/dds.h>

#include <atomic>
#include <functional>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "emergency-stop.h"
#include "odometry.h"

namespace morvik::dds {

struct BridgeSettings {
  std::vector<int32_t> addresses; // 0 or more each, as topic names need
  double rateHz = 10.0;           // state samples per robot and second, capped by the service rate
  uint32_t domain = 0;
  bool simulated = false;         // said in the base-station sample
  // How long the constructor looks for another bridge that already serves (or claims) any of the
  // robots, after announcing its own claim, and refuses them if it finds one; 0: it does not look
  // and claims nothing.
  dds_duration_t othersWindow = 0;
  // Where each robot stands for its odometry topic; empty: the robot's own odometry.
  PoseProvider poseProvider;
  // Told, on the bridge's thread, once for each other bridge met while this one runs that serves
  // any of the same robots: one line naming them and that bridge. Empty: nobody is told.
  std::function<void(const std::string &)> onOtherBridge;
  std::string enclave;            // DDS Security enclave folder; "" for none
  // Called (on a DDS thread) when the emergency stop the bridge obeys changes.
  std::function<void(const EstopWord &)> onEstop;
};

class BridgeFinder;

// The most state samples per second a robot can usefully have: how often the library serves it
// (one exchange per 4 ms for each group of four robots).
double serviceRateHz(size_t robots);

class Bridge {
public:
  // Creates the participant and every topic; no command is applied and no state written before
  // start() (only the claim, when it looks for other bridges). On failure (or another bridge
  // serving one of the robots) error() says why, the participant is gone again and start() does
  // nothing.
  explicit Bridge(BridgeSettings settings);
  ~Bridge(); // stop(), then deletes the participant with everything in it
  Bridge(const Bridge &) = delete;
  Bridge &operator=(const Bridge &) = delete;

  const std::string &error() const { return error_; }
  const std::string &configuration() const { return configuration_; }
  double rateHz() const { return rate_; }
  // The emergency stop as this bridge obeys it: while engaged every robot is stopped and
  // commands are taken but not applied.
  EstopWord estop() const;

  // From start() commands are applied on DDS's own threads as they arrive (those that came
  // before are applied first, in order), and a thread publishes the states and odometry at the
  // rate, acknowledgements as soon as they come, and the base station. stop() ends both: once it
  // returns no command is applied.
  void start();
  void stop();

private:
  struct Robot;

  static void onCommand(dds_entity_t reader, void *arg);
  static void onCmdVel(dds_entity_t reader, void *arg);
  static void onEstopWord(dds_entity_t reader, void *arg);
  void stopAllRobots();
  void echoEstop();
  void run();
  void publishState(Robot &robot);
  void publishBaseStation();
  void reportOtherBridges();
  bool createRobot(int32_t address);
  void fail(std::string reason);
  static void applyCommands(Robot &robot, dds_entity_t reader);
  static void applyTwists(Robot &robot, dds_entity_t reader);

  BridgeSettings settings_;
  double rate_ = 0;
  std::string error_, configuration_;
  dds_entity_t participant_ = 0;
  dds_entity_t baseStationWriter_ = 0;
  std::unique_ptr<BridgeFinder> finder_;          // the other bridges' base stations
  std::map<dds_instance_handle_t, int> othersSeen_; // samples of each, publishing thread only
  std::vector<std::unique_ptr<Robot>> robots_;
  std::mutex applying_; // one take and its commands at a time: in order, each acknowledgement its own

  dds_entity_t estopReader_ = 0;
  dds_entity_t estopWriter_ = 0;
  mutable std::mutex estopMutex_;
  EstopWord obeyed_;                  // under estopMutex_
  uint64_t echoed_ = 0;               // publishing thread only
  std::atomic<bool> engaged_{false};  // read by the command listeners under applying_

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
  uint64_t lastExchanges_ = 0;
  int64_t lastExchangesUs_ = 0;
};

} // namespace morvik::dds
