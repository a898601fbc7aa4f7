// The bridge and its client in one process, on the simulated base station: every robot's state
// arrives, commands (command and cmd_vel) reach the simulated robots and are acknowledged, the
// command timeout stops a robot whose commands stop, the names and QoS on the wire are the ROS 2
// ones, and a bridge that leaves takes its robots and base station with it.
#include <gtest/gtest.h>

#include <morvik-link.h>
#include <morvik-sim.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "eventually.h"
#include "bridge.h"
#include "geometry_msgs/msg/Twist.h"
#include "isolated-dds.h"
#include "morvik_msgs/msg/BaseStation.h"
#include "morvik_msgs/msg/RobotState.h"
#include "nav_msgs/msg/Odometry.h"
#include "qos.h"
#include "remote-swarm.h"
#include "topics.h"
#include "wheel-speeds.h"

namespace {

using namespace morvik::dds;
using namespace morvik::kinematics;
using Clock = std::chrono::steady_clock;
using Command = morvik_msgs_msg_dds__RobotCommand_;

constexpr auto kEventBound = std::chrono::seconds(30); // only a hang takes this long

using morvik::testing::eventually;

// Takes a new snapshot on each call, which is why the waits below call it again inside their
// conditions. It starts from zeros, so a field the simulator does not fill reads as 0.
MorvikSimRobot simRobot(int32_t address) {
  MorvikSimRobot robot{};
  morvikSimGetRobot(address, &robot);
  return robot;
}

// Gives each test its own simulated base station with robots 3000 to 3007, a started bridge that
// serves them at 50 Hz, and a client that follows all eight. Tests that need a different bridge
// replace `bridge_` first.
class BridgeTest : public ::testing::Test {
protected:
  static constexpr int32_t kFirst = 3000;
  static constexpr int kRobots = 8;

  void SetUp() override {
    // Comes before the bridge and the client, because Cyclone DDS takes its configuration when the
    // first participant creates the domain.
    morvik::dds::testing::useIsolatedLoopback();
    morvikSimReset();
    for (int i = 0; i < kRobots; ++i) {
      addresses_.push_back(kFirst + i);
    }
    setLowCpuPacing(1);
    // The timeout belongs to the library, not to the bridge, so it would outlast a test that
    // changes it. It is set here and again in TearDown.
    setCommandTimeout(0);
    startCommunication(addresses_.data(), kRobots);
    BridgeSettings settings;
    settings.addresses = addresses_;
    settings.rateHz = 50;
    settings.simulated = true;
    bridge_ = std::make_unique<Bridge>(settings);
    // A fatal failure here makes GoogleTest skip the test body, but TearDown still runs; resetting
    // a client that was never made does no harm.
    ASSERT_EQ(bridge_->error(), "");
    bridge_->start();
    client_ = std::make_unique<RemoteSwarm>(0);
    ASSERT_EQ(client_->error(), "");
    for (int32_t a : addresses_) {
      ASSERT_TRUE(client_->addRobot(a));
    }
  }

  // Undoes SetUp from the top down: the client and the bridge go while the library is still
  // communicating, and the library stops last.
  void TearDown() override {
    client_.reset();
    bridge_.reset();
    setCommandTimeout(0);
    stopCommunication();
  }

  // Blocks until the client calls the robot ready, or gives up after kEventBound and returns
  // false. Tests assert it before they command a robot.
  bool waitOnline(int32_t address) {
    return client_->waitFor(address, Clock::now() + kEventBound, [](const RemoteRobot &r) { return r.ready(); });
  }

  // Returns a copy, so several fields read from one result belong together even while new samples
  // arrive. A robot the client cannot give leaves the default values.
  RemoteRobot remote(int32_t address) {
    RemoteRobot r;
    client_->robot(address, r);
    return r;
  }

  std::vector<int32_t> addresses_;
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<RemoteSwarm> client_;
};

TEST_F(BridgeTest, EveryRobotsStateArrivesWithTheSimulatorsValues) {
  morvikSimSetSelector(3002, 7);
  morvikSimSetBatteryCharge(3005, 0.1);
  for (int32_t a : addresses_) {
    ASSERT_TRUE(waitOnline(a)) << a;
    EXPECT_EQ(remote(a).state.address, a);
  }
  // Values the simulated robots report travel through the library and the bridge unchanged.
  ASSERT_TRUE(eventually([&] { return remote(3002).state.selector == 7; }));
  // The test for a value other than 0 keeps two zeros from passing as equal before a battery
  // reading has come through.
  ASSERT_TRUE(eventually([&] {
    const auto s = remote(3005).state;
    return s.battery_adc != 0 && static_cast<uint32_t>(s.battery_adc) == simRobot(3005).batteryAdc;
  }));
  // An age of -1 means that the robot has never answered, so this waits for the first reply before
  // the other fields are checked.
  ASSERT_TRUE(eventually([&] { return remote(3001).state.last_reply_age_ms >= 0; }));
  const auto s = remote(3001).state;
  // 1,700,000,000 seconds after 1970 falls in November 2023; a clock that counts from boot would
  // give a far smaller number.
  EXPECT_GT(s.stamp.sec, 1700000000); // wall-clock seconds, as ROS stamps
  EXPECT_GE(s.link_quality, 0.0);
  EXPECT_LE(s.link_quality, 100.0);
  EXPECT_FALSE(s.timed_out);
}

TEST_F(BridgeTest, ACommandReachesTheSimulatedRobotAndIsAcknowledged) {
  ASSERT_TRUE(waitOnline(3001));
  // The function edits the command and update returns the sequence number it went out with. That
  // number is what waitDelivered and the state's command_sequence are compared with.
  const uint32_t sequence = client_->update(3001, [](Command &k) {
    k.left_speed = 40;
    k.right_speed = -30;
    k.red = 150; // more than 100 goes out as 100
    k.green = 20;
    k.blue = 5;
    k.small_leds = 0x81;
    k.flags[0] = 0x02; // front IR emitters
  });
  ASSERT_NE(sequence, 0u);
  ASSERT_TRUE(client_->waitDelivered(3001, sequence, Clock::now() + kEventBound));
  // Acknowledged means the robot has it: the simulated robot received exactly this command.
  const MorvikSimRobot robot = simRobot(3001);
  EXPECT_EQ(robot.leftSpeed, 40);
  EXPECT_EQ(robot.rightSpeed, -30);
  EXPECT_EQ(robot.red, 100);
  EXPECT_EQ(robot.green, 20);
  EXPECT_EQ(robot.blue, 5);
  EXPECT_EQ(robot.smallLeds, 0x81);
  EXPECT_EQ(robot.flags0, 0x02);
  const auto state = remote(3001).state;
  EXPECT_EQ(state.command_sequence, sequence);
  EXPECT_EQ(state.left_speed, 40);
  EXPECT_EQ(state.flags_tx[0], 0x02);
  // Exactly one sample was written for this robot, so a count of 2 would mean that the bridge took
  // it twice.
  EXPECT_EQ(state.commands_received, 1u);
  // The others were not touched.
  EXPECT_EQ(simRobot(3002).leftSpeed, 0);
}

// Acknowledgement is cumulative: the state carries one sequence number, and reaching the second
// command settles the first as well. The reverse must not hold, so a number beyond the last one
// sent stays undelivered.
TEST_F(BridgeTest, LaterCommandsAcknowledgeEarlierOnesButNotTheOtherWayRound) {
  ASSERT_TRUE(waitOnline(3003));
  const uint32_t first = client_->update(3003, [](Command &k) { k.left_speed = 10; });
  const uint32_t second = client_->update(3003, [](Command &k) { k.left_speed = 20; });
  ASSERT_TRUE(client_->waitDelivered(3003, second, Clock::now() + kEventBound));
  EXPECT_TRUE(client_->delivered(3003, first));
  EXPECT_EQ(simRobot(3003).leftSpeed, 20);
  EXPECT_FALSE(client_->delivered(3003, second + 1)); // not published yet
}

TEST_F(BridgeTest, CmdVelFromReliableAndBestEffortPublishersBecomesWheelSpeeds) {
  // ROS 2 publishers are reliable by default; sensor-data QoS and joystick nodes are best-effort.
  struct Publisher {
    int32_t robot;
    dds_reliability_kind_t reliability;
    double linear, angular;
  };
  // The two robots get different velocities, one forwards and one backwards, so that a mix-up
  // between topics cannot pass.
  const Publisher publishers[] = {{3004, DDS_RELIABILITY_RELIABLE, 0.05, 1.0},
                                  {3005, DDS_RELIABILITY_BEST_EFFORT, -0.03, 0.5}};
  const dds_entity_t participant = dds_create_participant(0, nullptr, nullptr);
  ASSERT_GT(participant, 0);
  for (const Publisher &p : publishers) {
    ASSERT_TRUE(waitOnline(p.robot));
    const dds_entity_t topic = dds_create_topic(participant, &geometry_msgs_msg_dds__Twist__desc,
                                                robotTopicName(p.robot, RobotTopic::CmdVel).c_str(), nullptr, nullptr);
    Qos qos(dds_create_qos());
    dds_qset_reliability(qos.get(), p.reliability, DDS_MSECS(100));
    const dds_entity_t writer = dds_create_writer(participant, topic, qos.get(), nullptr);
    ASSERT_GT(writer, 0);
    // Waiting for the match also proves the QoS fit: a reader that asked for reliable delivery
    // would never match the best-effort writer, and the wait would fail for 3005.
    ASSERT_TRUE(eventually([&] {
      dds_publication_matched_status_t status{};
      dds_get_publication_matched_status(writer, &status);
      return status.current_count > 0;
    })) << p.robot;
    geometry_msgs_msg_dds__Twist_ twist{};
    twist.linear.x = p.linear;
    twist.angular.z = p.angular;
    // The expected speeds come from the shared kinematics, so this test covers the path from topic
    // to robot and not the conversion formula itself.
    const WheelSpeeds expected = wheelSpeedsFor(p.linear, p.angular);
    // Best-effort may lose a sample: written again until the robot has it, as a publisher does.
    EXPECT_TRUE(eventually([&] {
      dds_write(writer, &twist);
      const MorvikSimRobot r = simRobot(p.robot);
      return r.leftSpeed == expected.left && r.rightSpeed == expected.right;
    })) << p.robot;
    // Checked apart from the speeds, because the count travels back in a state sample that may
    // arrive after the simulated robot has changed.
    EXPECT_TRUE(eventually([&] { return remote(p.robot).state.commands_received >= 1; })) << p.robot;
  }
  dds_delete(participant);
}

TEST_F(BridgeTest, RequestsAndSleepGoThroughTheLibrarysOwnForms) {
  ASSERT_TRUE(waitOnline(3005));
  // The count is compared with its value before the request, so calibrations the robot may already
  // have made do not matter.
  const int32_t before = simRobot(3005).sensorCalibrations;
  uint32_t sequence = client_->update(3005, [](Command &k) {
    k.requests = morvik_msgs_msg_dds__REQUEST_CALIBRATE_SENSORS;
    k.flags[0] = 0x02;
  });
  // A command right behind it must not withdraw the request before it went out.
  sequence = client_->update(3005, [](Command &k) { k.left_speed = 5; });
  ASSERT_TRUE(client_->waitDelivered(3005, sequence, Clock::now() + kEventBound));
  EXPECT_TRUE(eventually([&] { return simRobot(3005).sensorCalibrations == before + 1; }));
  // The library withdraws the request after sending it; the command's own flags stay.
  EXPECT_TRUE(eventually([&] { return getFlagTX(3005, 0) == 0x02; }));

  // Bit 0x08 is what sends the simulated robot to sleep. The flag must stay in the library's
  // transmit data until a later command clears it, which the last two lines check.
  sequence = client_->update(3006, [](Command &k) { k.flags[0] = 0x08; k.left_speed = 30; });
  ASSERT_TRUE(eventually([&] { return simRobot(3006).sleeping == 1; }));
  EXPECT_EQ(getFlagTX(3006, 0), 0x08);
  client_->update(3006, [](Command &k) { k.flags[0] = 0; });
  EXPECT_TRUE(eventually([&] { return getFlagTX(3006, 0) == 0; }));
}

// Runs two robots side by side under one timeout: 3000 falls silent and must stop, while 3007 is
// commanded throughout and must not. A timeout that acted on all robots at once would fail the
// checks on 3007.
TEST_F(BridgeTest, ARobotWhoseCommandsStopIsStoppedAndTheNextCommandMovesItAgain) {
  // Long beside the heartbeat below (20 ms), so that only a stall of the whole machine would stop
  // the robot that is still commanded.
  setCommandTimeout(400);
  ASSERT_TRUE(waitOnline(3000));
  ASSERT_TRUE(waitOnline(3007));
  // 3007 keeps being commanded; 3000 gets one command and then silence.
  uint32_t sequence = client_->update(3000, [](Command &k) { k.left_speed = 50; k.right_speed = 50; });
  ASSERT_TRUE(client_->waitDelivered(3000, sequence, Clock::now() + kEventBound));
  // Atomic because the commander thread reads it while the test thread clears it.
  std::atomic<bool> heartbeat{true};
  std::thread commander([&] {
    while (heartbeat) {
      // Sends the same speeds every time; it is the arrival of a command, not a change in it, that
      // has to hold the timeout off. About twenty of them fit into the 400 ms.
      client_->update(3007, [](Command &k) { k.left_speed = 20; k.right_speed = 20; });
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  ASSERT_TRUE(eventually([&] { return simRobot(3007).leftSpeed == 20; }));
  EXPECT_TRUE(eventually([&] { return remote(3000).state.timed_out; }));
  EXPECT_TRUE(eventually([&] { return simRobot(3000).leftSpeed == 0 && simRobot(3000).rightSpeed == 0; }));
  // Looked at only after 3000 has stopped, so the timeout has certainly acted by then. The
  // heartbeat must still be running here, or 3007 would be due to stop too.
  EXPECT_EQ(simRobot(3007).leftSpeed, 20);
  EXPECT_FALSE(remote(3007).state.timed_out);
  heartbeat = false;
  commander.join();

  sequence = client_->update(3000, [](Command &k) { k.left_speed = 35; k.right_speed = 35; });
  ASSERT_TRUE(client_->waitDelivered(3000, sequence, Clock::now() + kEventBound));
  EXPECT_EQ(simRobot(3000).leftSpeed, 35);
  // No heartbeat follows this command, so the robot may time out again 400 ms later. Both outcomes
  // are accepted: the flag seen cleared, or set once more with the speed back at 0.
  EXPECT_TRUE(eventually([&] { return !remote(3000).state.timed_out || remote(3000).state.left_speed == 0; }));
}

// Reads the names and QoS of the bridge's endpoints as any DDS participant sees them.
struct Endpoint {
  std::string topic, type;
  // These defaults remain when no endpoint was found; the empty topic and type then fail the
  // comparison in the test.
  dds_durability_kind_t durability = DDS_DURABILITY_VOLATILE;
  dds_reliability_kind_t reliability = DDS_RELIABILITY_BEST_EFFORT;
  bool keyed = false;
};

// Describes the endpoint at the other end of `entity`, which may be a reader or a writer. `data`
// looks up the match in the direction that fits and returns the description, which this function
// must free.
template <class Matched> Endpoint matchedEndpoint(dds_entity_t entity, Matched &&data) {
  Endpoint e;
  dds_instance_handle_t handles[4];
  // One of the two calls does not fit the kind of entity and returns a negative error code, so
  // testing for more than 0 serves readers and writers alike.
  eventually([&] { return dds_get_matched_publications(entity, handles, 4) > 0 || dds_get_matched_subscriptions(entity, handles, 4) > 0; });
  dds_builtintopic_endpoint_t *endpoint = data(entity, handles);
  if (endpoint != nullptr) {
    // Copied into strings, because the names belong to the description that is freed below.
    e.topic = endpoint->topic_name;
    e.type = endpoint->type_name;
    dds_qget_durability(endpoint->qos, &e.durability);
    dds_duration_t blocking;
    dds_qget_reliability(endpoint->qos, &e.reliability, &blocking);
    // GUIDs of a keyed endpoint end in entity kind 0x02/0x07 (writer) or 0x04/0x07 (reader).
    const uint8_t kind = endpoint->key.v[15];
    // Byte 15 is the last of the 16-byte GUID. Of the values that RTPS gives to user endpoints,
    // 0x02 is a writer with a key and 0x07 a reader with a key; 0x03 and 0x04 are the ones
    // without, and they leave `keyed` false.
    e.keyed = kind == 0x02 || kind == 0x07;
    dds_builtintopic_free_endpoint(endpoint);
  }
  return e;
}

TEST_F(BridgeTest, NamesTypesAndQosOnTheWireAreTheRos2Ones) {
  ASSERT_TRUE(waitOnline(3000));
  const dds_entity_t participant = dds_create_participant(0, nullptr, nullptr);
  ASSERT_GT(participant, 0);
  // Asks for the matches again and describes the first one. `handles` has room for four, the
  // number passed as the limit.
  auto publication = [](dds_entity_t reader, dds_instance_handle_t *handles) {
    dds_get_matched_publications(reader, handles, 4);
    return dds_get_matched_publication_data(reader, handles[0]);
  };
  auto subscription = [](dds_entity_t writer, dds_instance_handle_t *handles) {
    dds_get_matched_subscriptions(writer, handles, 4);
    return dds_get_matched_subscription_data(writer, handles[0]);
  };
  // The test's endpoints use the QoS the project gives to the other side of each topic, since
  // endpoints with incompatible QoS never match and there would be nothing to inspect.
  Qos state = stateQos();
  Qos command = commandWriterQos();
  Qos base = baseStationReaderQos();
  // The topic names are written out here, not built with robotTopicName, so that a change in that
  // helper shows up as a failure. ROS 2 puts "rt/" before the name of a topic.
  const dds_entity_t stateReader = dds_create_reader(
      participant, dds_create_topic(participant, &morvik_msgs_msg_dds__RobotState__desc, "rt/robot_3000/state", nullptr, nullptr),
      state.get(), nullptr);
  const dds_entity_t twistWriter = dds_create_writer(
      participant, dds_create_topic(participant, &geometry_msgs_msg_dds__Twist__desc, "rt/robot_3000/cmd_vel", nullptr, nullptr),
      command.get(), nullptr);
  const dds_entity_t commandWriter = dds_create_writer(
      participant, dds_create_topic(participant, &morvik_msgs_msg_dds__RobotCommand__desc, "rt/robot_3000/command", nullptr, nullptr),
      command.get(), nullptr);
  const dds_entity_t odomReader = dds_create_reader(
      participant, dds_create_topic(participant, &nav_msgs_msg_dds__Odometry__desc, "rt/robot_3000/odom", nullptr, nullptr),
      state.get(), nullptr);
  const dds_entity_t baseReader = dds_create_reader(
      participant, dds_create_topic(participant, &morvik_msgs_msg_dds__BaseStation__desc, "rt/morvik/base_station", nullptr, nullptr),
      base.get(), nullptr);

  // `entity` and `reader` speak of the test's own endpoint; the other fields are what the bridge's
  // endpoint must show. So twistWriter is made with the command QoS, yet the expected reliability
  // is that of the bridge's best-effort reader.
  struct Expected {
    dds_entity_t entity;
    bool reader;
    const char *topic, *type;
    dds_durability_kind_t durability;
    // Writers are reliable, as ROS 2 subscribers default to; the cmd_vel reader is best-effort so
    // that a best-effort publisher matches too. The bridge's own command topic stays reliable.
    dds_reliability_kind_t reliability;
  };
  const Expected expected[] = {
      {stateReader, true, "rt/robot_3000/state", "morvik_msgs::msg::dds_::RobotState_", DDS_DURABILITY_VOLATILE, DDS_RELIABILITY_RELIABLE},
      {odomReader, true, "rt/robot_3000/odom", "nav_msgs::msg::dds_::Odometry_", DDS_DURABILITY_VOLATILE, DDS_RELIABILITY_RELIABLE},
      {twistWriter, false, "rt/robot_3000/cmd_vel", "geometry_msgs::msg::dds_::Twist_", DDS_DURABILITY_VOLATILE, DDS_RELIABILITY_BEST_EFFORT},
      {commandWriter, false, "rt/robot_3000/command", "morvik_msgs::msg::dds_::RobotCommand_", DDS_DURABILITY_VOLATILE, DDS_RELIABILITY_RELIABLE},
      {baseReader, true, "rt/morvik/base_station", "morvik_msgs::msg::dds_::BaseStation_", DDS_DURABILITY_TRANSIENT_LOCAL, DDS_RELIABILITY_RELIABLE},
  };
  for (const Expected &x : expected) {
    // A reader is matched by publications and a writer by subscriptions, so the kind of the test's
    // endpoint decides the lookup.
    const Endpoint e = x.reader ? matchedEndpoint(x.entity, publication) : matchedEndpoint(x.entity, subscription);
    EXPECT_EQ(e.topic, x.topic);
    EXPECT_EQ(e.type, x.type) << x.topic;
    EXPECT_EQ(e.reliability, x.reliability) << x.topic;
    EXPECT_EQ(e.durability, x.durability) << x.topic;
    EXPECT_FALSE(e.keyed) << x.topic << ": a keyed topic never meets a ROS 2 reader";
  }
  // Deleting the participant also deletes the topics, readers and writers made under it, which is
  // why none of them is deleted singly.
  dds_delete(participant);
}

TEST_F(BridgeTest, ALateReaderGetsTheBaseStationAndALeavingBridgeTakesItsRobots) {
  ASSERT_TRUE(waitOnline(3000));
  ASSERT_TRUE(eventually([&] { return !client_->baseStations().empty(); }));
  const BaseStationInfo info = client_->baseStations().front();
  // The bridge runs inside the test program, so the process it announces is this one.
  EXPECT_EQ(info.processId, getpid());
  EXPECT_EQ(info.robots, addresses_);
  EXPECT_TRUE(info.simulated);
  EXPECT_EQ(info.state, 0);

  // A client that joins afterwards still gets it: the bridge keeps its latest for late readers.
  RemoteSwarm late(0);
  ASSERT_TRUE(eventually([&] { return !late.baseStations().empty(); }));
  EXPECT_EQ(late.baseStations().front().robots, addresses_);

  // The client stays alive and has to notice the departure by itself: first the base station goes
  // from its list, then each robot goes offline.
  bridge_.reset();
  EXPECT_TRUE(eventually([&] { return client_->baseStations().empty(); }));
  for (int32_t a : addresses_) {
    EXPECT_TRUE(eventually([&] { return !remote(a).online; })) << a;
  }
}

// An odometry sample as a test compares it (the strings copied out of the reader's loan).
struct OdometrySeen {
  std::string frame, child;
  int32_t sec = 0;
  uint32_t nanosec = 0;
  double x = 0, y = 0, qz = 0, qw = 0, linear = 0, angular = 0;
};

// Takes what the reader holds; true with the newest when there was any.
bool takeOdometry(dds_entity_t reader, OdometrySeen &seen) {
  // Null pointers ask Cyclone DDS to lend its own sample memory, which has to be handed back with
  // dds_return_loan.
  void *samples[16] = {};
  dds_sample_info_t infos[16];
  const dds_return_t taken = dds_take(reader, samples, infos, 16, 16);
  bool any = false;
  // An error makes `taken` negative: the loop does not run, no loan is returned and the result is
  // false.
  for (int i = 0; i < taken; ++i) {
    // A sample without valid data only tells of a change, such as a writer that left, and its
    // contents must not be read.
    if (!infos[i].valid_data) {
      continue;
    }
    const auto &o = *static_cast<const nav_msgs_msg_dds__Odometry_ *>(samples[i]);
    // Each valid sample overwrites the one before, so the last one taken stays. With no valid
    // sample `seen` keeps its earlier contents, which the search for a matching pair relies on.
    seen.frame = o.header.frame_id;
    seen.child = o.child_frame_id;
    seen.sec = o.header.stamp.sec;
    seen.nanosec = o.header.stamp.nanosec;
    seen.x = o.pose.pose.position.x;
    seen.y = o.pose.pose.position.y;
    seen.qz = o.pose.pose.orientation.z;
    seen.qw = o.pose.pose.orientation.w;
    seen.linear = o.twist.twist.linear.x;
    seen.angular = o.twist.twist.angular.z;
    any = true;
  }
  if (taken > 0) {
    dds_return_loan(reader, samples, taken);
  }
  return any;
}

// Returns a negative code when the reader cannot be made. The topic is not handed out; it goes
// with the participant.
dds_entity_t odometryReader(dds_entity_t participant, int32_t address) {
  const dds_entity_t topic = dds_create_topic(participant, &nav_msgs_msg_dds__Odometry__desc,
                                              robotTopicName(address, RobotTopic::Odom).c_str(), nullptr, nullptr);
  Qos qos = stateQos();
  return dds_create_reader(participant, topic, qos.get(), nullptr);
}

TEST_F(BridgeTest, OdometryGivesTheRobotsOwnPoseInTheArenaFrameAtTheStatesStamp) {
  ASSERT_TRUE(waitOnline(3001));
  const dds_entity_t participant = dds_create_participant(0, nullptr, nullptr);
  ASSERT_GT(participant, 0);
  const dds_entity_t odomReader = odometryReader(participant, 3001);
  const dds_entity_t stateTopic = dds_create_topic(participant, &morvik_msgs_msg_dds__RobotState__desc,
                                                   robotTopicName(3001, RobotTopic::State).c_str(), nullptr, nullptr);
  Qos history(dds_create_qos());
  dds_qset_reliability(history.get(), DDS_RELIABILITY_RELIABLE, DDS_MSECS(100));
  // Keeps just the newest state, so that each take of one sample gives the latest and not the
  // oldest of a backlog.
  dds_qset_history(history.get(), DDS_HISTORY_KEEP_LAST, 1);
  const dds_entity_t stateReader = dds_create_reader(participant, stateTopic, history.get(), nullptr);
  ASSERT_GT(odomReader, 0);
  ASSERT_GT(stateReader, 0);

  // A curve to the left: the odometry moves in x and y and turns counter-clockwise.
  const uint32_t sequence = client_->update(3001, [](Command &k) { k.left_speed = 20; k.right_speed = 40; });
  ASSERT_TRUE(client_->waitDelivered(3001, sequence, Clock::now() + kEventBound));
  // Waits until the robot has clearly moved and turned, so that the comparisons below work on real
  // values and not on zeros that agree by accident.
  ASSERT_TRUE(eventually([&] { const auto r = simRobot(3001); return r.odomX > 20 && r.odomY > 5 && r.odomThetaDeg > 10; }));

  // The odometry and the state of one read share their stamp: find such a pair.
  morvik_msgs_msg_dds__RobotState_ state{};
  OdometrySeen odom;
  // The newest state and the newest odometry are kept from one try to the next, because the two
  // topics may arrive in separate tries. If a pair is missed, a later one will do, as the bridge
  // goes on publishing.
  ASSERT_TRUE(eventually([&] {
    morvik_msgs_msg_dds__RobotState_ sample{};
    void *pointer = &sample;
    dds_sample_info_t info;
    if (dds_take(stateReader, &pointer, &info, 1, 1) == 1 && info.valid_data) {
      state = sample;
    }
    takeOdometry(odomReader, odom);
    // The condition on odom_x also rules out the start, where both stamps are still 0 and would
    // count as equal.
    return state.odom_x > 0 && odom.sec == state.stamp.sec && odom.nanosec == state.stamp.nanosec;
  }));
  EXPECT_EQ(odom.frame, "arena");
  EXPECT_EQ(odom.child, "robot_3001");
  // The state gives millimetres and the odometry metres: 25 becomes 0.025.
  EXPECT_DOUBLE_EQ(odom.x, state.odom_x / 1000.0);
  EXPECT_DOUBLE_EQ(odom.y, state.odom_y / 1000.0);
  // For a turn about z the quaternion holds the sine and cosine of half the angle, so twice the
  // atan2 gives the heading back. At 30 degrees qz is about 0.259 and qw about 0.966, which gives
  // 0.524 rad.
  EXPECT_NEAR(2.0 * std::atan2(odom.qz, odom.qw), state.odom_theta * M_PI / 180.0, 1e-9);
  EXPECT_NEAR(odom.qz * odom.qz + odom.qw * odom.qw, 1.0, 1e-12);
  double linear = 0, angular = 0;
  // The speeds are those commanded above, left 20 and right 40. The faster right wheel turns the
  // robot to the left, which is a positive angular velocity.
  bodyVelocityFor({20, 40}, linear, angular);
  EXPECT_DOUBLE_EQ(odom.linear, linear);
  EXPECT_DOUBLE_EQ(odom.angular, angular);
  EXPECT_GT(odom.angular, 0.0);
  dds_delete(participant);
}

TEST_F(BridgeTest, APoseProviderGivesThePoseOfTheRobotsItKnowsAndOdometryTheRest) {
  // The fixture's bridge has to go first, since a new one for the same robots would refuse to
  // serve them.
  bridge_.reset();
  // Atomic because the provider is called from the running bridge while the test goes on. It is
  // just a count and guards no other data, so relaxed order is enough.
  std::atomic<int> asked{0};
  BridgeSettings settings;
  settings.addresses = addresses_;
  settings.rateHz = 50;
  settings.poseProvider = [&asked](int32_t address, ArenaPose &pose) {
    asked.fetch_add(1, std::memory_order_relaxed);
    if (address != 3002) {
      return false;
    }
    pose = {1.5, -0.25, M_PI / 2};
    return true;
  };
  bridge_ = std::make_unique<Bridge>(settings);
  ASSERT_EQ(bridge_->error(), "");
  bridge_->start();

  const dds_entity_t participant = dds_create_participant(0, nullptr, nullptr);
  ASSERT_GT(participant, 0);
  const dds_entity_t known = odometryReader(participant, 3002);
  const dds_entity_t unknown = odometryReader(participant, 3003);
  OdometrySeen seen;
  ASSERT_TRUE(eventually([&] { return takeOdometry(known, seen); }));
  EXPECT_DOUBLE_EQ(seen.x, 1.5);
  EXPECT_DOUBLE_EQ(seen.y, -0.25);
  // A heading of 90 degrees has a half angle of 45, whose sine and cosine are both the square root
  // of 0.5, about 0.707.
  EXPECT_NEAR(seen.qz, std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(seen.qw, std::sqrt(0.5), 1e-12);
  EXPECT_EQ(seen.frame, "arena");
  // A robot the provider does not know keeps its own odometry (at rest where it started: 0).
  ASSERT_TRUE(eventually([&] { return takeOdometry(unknown, seen); }));
  // `seen` still held robot 3002's values before this wait; the child frame confirms that they
  // were replaced.
  EXPECT_EQ(seen.child, "robot_3003");
  EXPECT_DOUBLE_EQ(seen.x, simRobot(3003).odomX / 1000.0);
  EXPECT_DOUBLE_EQ(seen.qw, 1.0);
  EXPECT_GT(asked.load(), 1);
  bridge_.reset(); // before `asked` goes
  dds_delete(participant);
}

// Separates making a bridge from starting it: its command reader exists from construction, but
// commands may be applied only between start() and stop().
TEST_F(BridgeTest, CommandsThatArriveBeforeStartWaitForItAndNoneIsAppliedAfterStop) {
  bridge_.reset();
  BridgeSettings settings;
  settings.addresses = addresses_;
  settings.rateHz = 50;
  bridge_ = std::make_unique<Bridge>(settings);
  ASSERT_EQ(bridge_->error(), "");

  // A commander's own writer, so that the test knows when the not yet started bridge holds the sample.
  const dds_entity_t participant = dds_create_participant(0, nullptr, nullptr);
  const dds_entity_t topic = dds_create_topic(participant, &morvik_msgs_msg_dds__RobotCommand__desc,
                                              robotTopicName(3006, RobotTopic::Command).c_str(), nullptr, nullptr);
  Qos qos = commandWriterQos();
  const dds_entity_t writer = dds_create_writer(participant, topic, qos.get(), nullptr);
  ASSERT_GT(writer, 0);
  ASSERT_TRUE(eventually([&] {
    dds_publication_matched_status_t status{};
    dds_get_publication_matched_status(writer, &status);
    return status.current_count > 0;
  }));
  Command command{};
  // Written past the client, with a number chosen here. The client later recognises the command by
  // finding 7 in the robot's state.
  command.sequence_number = 7;
  command.left_speed = 45;
  command.right_speed = 45;
  ASSERT_EQ(dds_write(writer, &command), DDS_RETCODE_OK);
  ASSERT_EQ(dds_wait_for_acks(writer, DDS_SECS(30)), DDS_RETCODE_OK); // the bridge's reader has it
  // Reads the library's transmit value and not the simulated robot, so a command applied too early
  // shows at once, without waiting for it to reach the robot.
  EXPECT_EQ(getLeftSpeed(3006), 0) << "applied before start()";

  bridge_->start();
  ASSERT_TRUE(client_->waitFor(3006, Clock::now() + kEventBound,
                               [](const RemoteRobot &r) { return r.seen && r.state.command_sequence == 7; }));
  EXPECT_EQ(simRobot(3006).leftSpeed, 45);

  bridge_->stop();
  command.sequence_number = 8;
  // The opposite sign makes sure that this command, if applied, could not be mistaken for the one
  // before.
  command.left_speed = -45;
  ASSERT_EQ(dds_write(writer, &command), DDS_RETCODE_OK);
  ASSERT_EQ(dds_wait_for_acks(writer, DDS_SECS(30)), DDS_RETCODE_OK);
  EXPECT_EQ(getLeftSpeed(3006), 45) << "applied after stop()";
  dds_delete(participant);
}

TEST_F(BridgeTest, ASecondBridgeForAnyOfTheSameRobotsRefusesNamingThemAndTheFirst) {
  ASSERT_TRUE(eventually([&] { return !client_->baseStations().empty(); })); // the first has announced itself
  BridgeSettings settings;
  // 4000 is served by nobody else, so the message must leave it out and name just the two robots
  // that clash.
  settings.addresses = {4000, 3003, 3005};
  settings.othersWindow = DDS_SECS(30); // returns as soon as it sees the first: only a fault waits this long
  Bridge second(settings);
  EXPECT_NE(second.error().find("robots 3003, 3005 are already served"), std::string::npos) << second.error();
  EXPECT_NE(second.error().find("process " + std::to_string(getpid())), std::string::npos) << second.error();
  EXPECT_EQ(second.error().find("4000"), std::string::npos) << second.error();
}

TEST_F(BridgeTest, TwoBridgesStartingTogetherForTheSameRobotBothRefuse) {
  // Each announces its claim before it looks, so neither can miss the other.
  std::string errors[2];
  std::vector<std::thread> starting;
  for (int i = 0; i < 2; ++i) {
    starting.emplace_back([&errors, i] {
      BridgeSettings settings;
      // The sets are {5000, 5001} and {5002, 5001}: they share 5001 alone, so that is the one
      // robot each refusal may name.
      settings.addresses = {i == 0 ? 5000 : 5002, 5001};
      settings.othersWindow = DDS_SECS(30); // only a fault waits this long
      Bridge bridge(settings);
      // Each thread writes its own element and the test reads them after both joins, so no lock is
      // needed.
      errors[i] = bridge.error();
    });
  }
  for (auto &t : starting) {
    t.join();
  }
  for (const std::string &error : errors) {
    EXPECT_NE(error.find("robot 5001 is already served by the bridge of process"), std::string::npos) << error;
  }
}

TEST_F(BridgeTest, RunningBridgesThatMeetForTheSameRobotsEachSayItOnce) {
  // Neither looked before it started (as when their networks are joined later).
  struct Heard {
    std::mutex mutex;
    std::vector<std::string> lines;
  };
  // Declared before `bridges` and therefore destroyed after them, because the callbacks write here
  // for as long as a bridge runs.
  Heard heard[2];
  std::vector<std::unique_ptr<Bridge>> bridges;
  for (int i = 0; i < 2; ++i) {
    BridgeSettings settings;
    settings.addresses = {i == 0 ? 6000 : 6002, 6001};
    // Binds the element itself for the callback's lifetime; a reference to `i` would be dead once
    // the loop ends. The lock is needed because lines arrive while the test is reading.
    settings.onOtherBridge = [&h = heard[i]](const std::string &line) {
      std::lock_guard<std::mutex> lock(h.mutex);
      h.lines.push_back(line);
    };
    bridges.push_back(std::make_unique<Bridge>(settings));
    ASSERT_EQ(bridges.back()->error(), "");
    bridges.back()->start();
  }
  for (Heard &h : heard) {
    ASSERT_TRUE(eventually([&h] { std::lock_guard<std::mutex> lock(h.mutex); return !h.lines.empty(); }));
  }
  for (Heard &h : heard) {
    std::lock_guard<std::mutex> lock(h.mutex);
    EXPECT_NE(h.lines[0].find("warning: robot 6001 is also served by the bridge of process"), std::string::npos)
        << h.lines[0];
  }
  // Once each, however long they go on meeting: each reports right after it publishes its base
  // station, so three more samples from each mean it has looked again since.
  const dds_entity_t participant = dds_create_participant(0, nullptr, nullptr);
  Qos qos = baseStationReaderQos();
  const dds_entity_t reader = dds_create_reader(
      participant, dds_create_topic(participant, &morvik_msgs_msg_dds__BaseStation__desc, kBaseStationTopic, nullptr, nullptr),
      qos.get(), nullptr);
  // Counts samples per writer, because the total alone could come from one busy bridge.
  std::map<dds_instance_handle_t, int> samples;
  ASSERT_TRUE(eventually([&] {
    void *loaned[8] = {};
    dds_sample_info_t infos[8];
    const dds_return_t taken = dds_take(reader, loaned, infos, 8, 8);
    for (int i = 0; i < taken; ++i) {
      const auto &station = *static_cast<const morvik_msgs_msg_dds__BaseStation_ *>(loaned[i]);
      // The fixture's bridge publishes on this topic too, with eight robots. Its writer gets an
      // entry that stays at 0, so `done` can reach 2 only through the two bridges made here.
      const bool ours = infos[i].valid_data && station.robots._length == 2 && station.robots._buffer[1] == 6001;
      samples[infos[i].publication_handle] += ours ? 1 : 0;
    }
    if (taken > 0) {
      dds_return_loan(reader, loaned, taken);
    }
    int done = 0;
    for (const auto &entry : samples) {
      done += entry.second >= 3 ? 1 : 0;
    }
    return done == 2;
  }));
  // Ends both bridges before the lines are counted, so that none can be added after the check.
  bridges.clear();
  for (Heard &h : heard) {
    std::lock_guard<std::mutex> lock(h.mutex);
    EXPECT_EQ(h.lines.size(), 1u) << h.lines.back();
  }
  dds_delete(participant);
}

TEST(RemoteAge, IsTheReportedAgePlusTheSamplesOwnAge) {
  RemoteRobot robot;
  robot.seen = true;
  robot.receivedUs = 5'000'000;
  robot.state.last_reply_age_ms = 7;
  EXPECT_EQ(replyAgeMs(robot, 5'000'000), 7);
  // The sample is 7,500,400 - 5,000,000 = 2,500,400 microseconds old. That counts as 2500 whole
  // milliseconds, and with the reported 7 it makes 2507.
  EXPECT_EQ(replyAgeMs(robot, 7'500'400), 2507); // a bridge silent for 2.5 s
  robot.state.last_reply_age_ms = -1;              // never answered: stays so
  EXPECT_EQ(replyAgeMs(robot, 9'000'000), -1);
  // Without a sample there is no age to report, whatever the other fields hold.
  robot.seen = false;
  EXPECT_EQ(replyAgeMs(robot, 9'000'000), -1);
}

} // namespace
