// The bridge and its client in one process, on the simulated base station: every robot's state
// arrives, commands (command and cmd_vel) reach the simulated robots and are acknowledged, the
// command timeout stops a robot whose commands stop, the names and QoS on the wire are the ROS 2
// ones, and a bridge that leaves takes its robots and base station with it.
#include <gtest/gtest.h>

#include <morvik-link.h>
#include <morvik-sim.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "eventually.h"
#include "bridge.h"
#include "geometry_msgs/msg/Twist.h"
#include "isolated-dds.h"
#include "morvik_msgs/msg/BaseStation.h"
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

MorvikSimRobot simRobot(int32_t address) {
  MorvikSimRobot robot{};
  morvikSimGetRobot(address, &robot);
  return robot;
}

class BridgeTest : public ::testing::Test {
protected:
  static constexpr int32_t kFirst = 3000;
  static constexpr int kRobots = 8;

  void SetUp() override {
    morvik::dds::testing::useIsolatedLoopback();
    morvikSimReset();
    for (int i = 0; i < kRobots; ++i) {
      addresses_.push_back(kFirst + i);
    }
    setLowCpuPacing(1);
    setCommandTimeout(0);
    startCommunication(addresses_.data(), kRobots);
    BridgeSettings settings;
    settings.addresses = addresses_;
    settings.rateHz = 50;
    settings.simulated = true;
    bridge_ = std::make_unique<Bridge>(settings);
    ASSERT_EQ(bridge_->error(), "");
    bridge_->start();
    client_ = std::make_unique<RemoteSwarm>(0);
    ASSERT_EQ(client_->error(), "");
    for (int32_t a : addresses_) {
      ASSERT_TRUE(client_->addRobot(a));
    }
  }

  void TearDown() override {
    client_.reset();
    bridge_.reset();
    setCommandTimeout(0);
    stopCommunication();
  }

  bool waitOnline(int32_t address) {
    return client_->waitFor(address, Clock::now() + kEventBound, [](const RemoteRobot &r) { return r.ready(); });
  }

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
  ASSERT_TRUE(eventually([&] {
    const auto s = remote(3005).state;
    return s.battery_adc != 0 && static_cast<uint32_t>(s.battery_adc) == simRobot(3005).batteryAdc;
  }));
  ASSERT_TRUE(eventually([&] { return remote(3001).state.last_reply_age_ms >= 0; }));
  const auto s = remote(3001).state;
  EXPECT_GT(s.stamp.sec, 1700000000); // wall-clock seconds, as ROS stamps
  EXPECT_GE(s.link_quality, 0.0);
  EXPECT_LE(s.link_quality, 100.0);
  EXPECT_FALSE(s.timed_out);
}

TEST_F(BridgeTest, ACommandReachesTheSimulatedRobotAndIsAcknowledged) {
  ASSERT_TRUE(waitOnline(3001));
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
  EXPECT_EQ(state.commands_received, 1u);
  // The others were not touched.
  EXPECT_EQ(simRobot(3002).leftSpeed, 0);
}

TEST_F(BridgeTest, LaterCommandsAcknowledgeEarlierOnesButNotTheOtherWayRound) {
  ASSERT_TRUE(waitOnline(3003));
  const uint32_t first = client_->update(3003, [](Command &k) { k.left_speed = 10; });
  const uint32_t second = client_->update(3003, [](Command &k) { k.left_speed = 20; });
  ASSERT_TRUE(client_->waitDelivered(3003, second, Clock::now() + kEventBound));
  EXPECT_TRUE(client_->delivered(3003, first));
  EXPECT_EQ(simRobot(3003).leftSpeed, 20);
  EXPECT_FALSE(client_->delivered(3003, second + 1)); // not published yet
}

TEST_F(BridgeTest, CmdVelBecomesWheelSpeeds) {
  ASSERT_TRUE(waitOnline(3004));
  const dds_entity_t participant = dds_create_participant(0, nullptr, nullptr);
  ASSERT_GT(participant, 0);
  const dds_entity_t topic = dds_create_topic(participant, &geometry_msgs_msg_dds__Twist__desc,
                                              robotTopicName(3004, RobotTopic::CmdVel).c_str(), nullptr, nullptr);
  Qos qos = commandWriterQos();
  const dds_entity_t writer = dds_create_writer(participant, topic, qos.get(), nullptr);
  ASSERT_GT(writer, 0);
  ASSERT_TRUE(eventually([&] {
    dds_publication_matched_status_t status{};
    dds_get_publication_matched_status(writer, &status);
    return status.current_count > 0;
  }));
  geometry_msgs_msg_dds__Twist_ twist{};
  twist.linear.x = 0.05;
  twist.angular.z = 1.0;
  ASSERT_EQ(dds_write(writer, &twist), DDS_RETCODE_OK);
  const WheelSpeeds expected = wheelSpeedsFor(0.05, 1.0);
  EXPECT_TRUE(eventually([&] {
    const MorvikSimRobot r = simRobot(3004);
    return r.leftSpeed == expected.left && r.rightSpeed == expected.right;
  }));
  EXPECT_TRUE(eventually([&] { return remote(3004).state.commands_received == 1; }));
  dds_delete(participant);
}

TEST_F(BridgeTest, RequestsAndSleepGoThroughTheLibrarysOwnForms) {
  ASSERT_TRUE(waitOnline(3005));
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

  sequence = client_->update(3006, [](Command &k) { k.flags[0] = 0x08; k.left_speed = 30; });
  ASSERT_TRUE(eventually([&] { return simRobot(3006).sleeping == 1; }));
  EXPECT_EQ(getFlagTX(3006, 0), 0x08);
  client_->update(3006, [](Command &k) { k.flags[0] = 0; });
  EXPECT_TRUE(eventually([&] { return getFlagTX(3006, 0) == 0; }));
}

TEST_F(BridgeTest, ARobotWhoseCommandsStopIsStoppedAndTheNextCommandMovesItAgain) {
  // Long beside the heartbeat below (20 ms), so that only a stall of the whole machine would stop
  // the robot that is still commanded.
  setCommandTimeout(400);
  ASSERT_TRUE(waitOnline(3000));
  ASSERT_TRUE(waitOnline(3007));
  // 3007 keeps being commanded; 3000 gets one command and then silence.
  uint32_t sequence = client_->update(3000, [](Command &k) { k.left_speed = 50; k.right_speed = 50; });
  ASSERT_TRUE(client_->waitDelivered(3000, sequence, Clock::now() + kEventBound));
  std::atomic<bool> heartbeat{true};
  std::thread commander([&] {
    while (heartbeat) {
      client_->update(3007, [](Command &k) { k.left_speed = 20; k.right_speed = 20; });
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  ASSERT_TRUE(eventually([&] { return simRobot(3007).leftSpeed == 20; }));
  EXPECT_TRUE(eventually([&] { return remote(3000).state.timed_out; }));
  EXPECT_TRUE(eventually([&] { return simRobot(3000).leftSpeed == 0 && simRobot(3000).rightSpeed == 0; }));
  EXPECT_EQ(simRobot(3007).leftSpeed, 20);
  EXPECT_FALSE(remote(3007).state.timed_out);
  heartbeat = false;
  commander.join();

  sequence = client_->update(3000, [](Command &k) { k.left_speed = 35; k.right_speed = 35; });
  ASSERT_TRUE(client_->waitDelivered(3000, sequence, Clock::now() + kEventBound));
  EXPECT_EQ(simRobot(3000).leftSpeed, 35);
  EXPECT_TRUE(eventually([&] { return !remote(3000).state.timed_out || remote(3000).state.left_speed == 0; }));
}

// Reads the names and QoS of the bridge's endpoints as any DDS participant sees them.
struct Endpoint {
  std::string topic, type;
  dds_durability_kind_t durability = DDS_DURABILITY_VOLATILE;
  dds_reliability_kind_t reliability = DDS_RELIABILITY_BEST_EFFORT;
  bool keyed = false;
};

template <class Matched> Endpoint matchedEndpoint(dds_entity_t entity, Matched &&data) {
  Endpoint e;
  dds_instance_handle_t handles[4];
  eventually([&] { return dds_get_matched_publications(entity, handles, 4) > 0 || dds_get_matched_subscriptions(entity, handles, 4) > 0; });
  dds_builtintopic_endpoint_t *endpoint = data(entity, handles);
  if (endpoint != nullptr) {
    e.topic = endpoint->topic_name;
    e.type = endpoint->type_name;
    dds_qget_durability(endpoint->qos, &e.durability);
    dds_duration_t blocking;
    dds_qget_reliability(endpoint->qos, &e.reliability, &blocking);
    // GUIDs of a keyed endpoint end in entity kind 0x02/0x07 (writer) or 0x04/0x07 (reader).
    const uint8_t kind = endpoint->key.v[15];
    e.keyed = kind == 0x02 || kind == 0x07;
    dds_builtintopic_free_endpoint(endpoint);
  }
  return e;
}

TEST_F(BridgeTest, NamesTypesAndQosOnTheWireAreTheRos2Ones) {
  ASSERT_TRUE(waitOnline(3000));
  const dds_entity_t participant = dds_create_participant(0, nullptr, nullptr);
  ASSERT_GT(participant, 0);
  auto publication = [](dds_entity_t reader, dds_instance_handle_t *handles) {
    dds_get_matched_publications(reader, handles, 4);
    return dds_get_matched_publication_data(reader, handles[0]);
  };
  auto subscription = [](dds_entity_t writer, dds_instance_handle_t *handles) {
    dds_get_matched_subscriptions(writer, handles, 4);
    return dds_get_matched_subscription_data(writer, handles[0]);
  };
  Qos state = stateQos();
  Qos command = commandWriterQos();
  Qos base = baseStationReaderQos();
  const dds_entity_t stateReader = dds_create_reader(
      participant, dds_create_topic(participant, &morvik_msgs_msg_dds__RobotState__desc, "rt/robot_3000/state", nullptr, nullptr),
      state.get(), nullptr);
  const dds_entity_t twistWriter = dds_create_writer(
      participant, dds_create_topic(participant, &geometry_msgs_msg_dds__Twist__desc, "rt/robot_3000/cmd_vel", nullptr, nullptr),
      command.get(), nullptr);
  const dds_entity_t commandWriter = dds_create_writer(
      participant, dds_create_topic(participant, &morvik_msgs_msg_dds__RobotCommand__desc, "rt/robot_3000/command", nullptr, nullptr),
      command.get(), nullptr);
  const dds_entity_t baseReader = dds_create_reader(
      participant, dds_create_topic(participant, &morvik_msgs_msg_dds__BaseStation__desc, "rt/morvik/base_station", nullptr, nullptr),
      base.get(), nullptr);

  struct Expected {
    dds_entity_t entity;
    bool reader;
    const char *topic, *type;
    dds_durability_kind_t durability;
  };
  const Expected expected[] = {
      {stateReader, true, "rt/robot_3000/state", "morvik_msgs::msg::dds_::RobotState_", DDS_DURABILITY_VOLATILE},
      {twistWriter, false, "rt/robot_3000/cmd_vel", "geometry_msgs::msg::dds_::Twist_", DDS_DURABILITY_VOLATILE},
      {commandWriter, false, "rt/robot_3000/command", "morvik_msgs::msg::dds_::RobotCommand_", DDS_DURABILITY_VOLATILE},
      {baseReader, true, "rt/morvik/base_station", "morvik_msgs::msg::dds_::BaseStation_", DDS_DURABILITY_TRANSIENT_LOCAL},
  };
  for (const Expected &x : expected) {
    const Endpoint e = x.reader ? matchedEndpoint(x.entity, publication) : matchedEndpoint(x.entity, subscription);
    EXPECT_EQ(e.topic, x.topic);
    EXPECT_EQ(e.type, x.type) << x.topic;
    EXPECT_EQ(e.reliability, DDS_RELIABILITY_RELIABLE) << x.topic; // ROS 2 subscribers default to reliable
    EXPECT_EQ(e.durability, x.durability) << x.topic;
    EXPECT_FALSE(e.keyed) << x.topic << ": a keyed topic never meets a ROS 2 reader";
  }
  dds_delete(participant);
}

TEST_F(BridgeTest, ALateReaderGetsTheBaseStationAndALeavingBridgeTakesItsRobots) {
  ASSERT_TRUE(waitOnline(3000));
  ASSERT_TRUE(eventually([&] { return !client_->baseStations().empty(); }));
  const BaseStationInfo info = client_->baseStations().front();
  EXPECT_EQ(info.processId, getpid());
  EXPECT_EQ(info.robots, addresses_);
  EXPECT_TRUE(info.simulated);
  EXPECT_EQ(info.state, 0);

  // A client that joins afterwards still gets it: the bridge keeps its latest for late readers.
  RemoteSwarm late(0);
  ASSERT_TRUE(eventually([&] { return !late.baseStations().empty(); }));
  EXPECT_EQ(late.baseStations().front().robots, addresses_);

  bridge_.reset();
  EXPECT_TRUE(eventually([&] { return client_->baseStations().empty(); }));
  for (int32_t a : addresses_) {
    EXPECT_TRUE(eventually([&] { return !remote(a).online; })) << a;
  }
}

} // namespace
