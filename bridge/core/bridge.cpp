#include "bridge.h"

#include <morvik-link.h>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "command-apply.h"
#include "take-all.h"
#include "dds-config.h"
#include "geometry_msgs/msg/Twist.h"
#include "morvik_msgs/msg/BaseStation.h"
#include "morvik_msgs/msg/EmergencyStop.h"
#include "morvik_msgs/msg/RobotCommand.h"
#include "morvik_msgs/msg/RobotState.h"
#include "nav_msgs/msg/Odometry.h"
#include "other-bridges.h"
#include "qos.h"
#include "robot-state.h"
#include "topics.h"

namespace morvik::dds {

namespace {

constexpr auto kAckPoll = std::chrono::milliseconds(2); // how soon a delivered command is reported
constexpr auto kBaseStationPeriod = std::chrono::seconds(1);

// Steady rather than wall clock, so setting the system time cannot distort the exchange rate
// worked out from two readings.
int64_t monotonicUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

dds_entity_t makeTopic(dds_entity_t participant, const dds_topic_descriptor_t *type, const std::string &name) {
  return dds_create_topic(participant, type, name.c_str(), nullptr, nullptr);
}

} // namespace

struct Bridge::Robot {
  Bridge *owner = nullptr;
  int32_t address = 0;
  std::string frameId; // robot_<address>, the odometry's child frame
  dds_entity_t stateWriter = 0;
  dds_entity_t odomWriter = 0;
  dds_entity_t commandReader = 0;
  dds_entity_t cmdVelReader = 0;
  // The listener writes the sequence of the command it applied last; the publishing thread
  // reports it once the library has delivered a command built after it.
  std::atomic<uint32_t> pendingSequence{0};
  uint32_t deliveredSequence = 0; // publishing thread only
  std::atomic<uint32_t> received{0};
};

double serviceRateHz(size_t robots) {
  const size_t groups = std::max<size_t>(1, MORVIK_PACKET_GROUPS(robots));
  return 1e6 / (static_cast<double>(MORVIK_EXCHANGE_PERIOD_US) * static_cast<double>(groups));
}

Bridge::Bridge(BridgeSettings settings) : settings_(std::move(settings)) {
  rate_ = std::min(settings_.rateHz, serviceRateHz(settings_.addresses.size()));
  Participant participant = createParticipant(settings_.domain, settings_.enclave);
  configuration_ = participant.configuration;
  if (participant.entity <= 0) {
    error_ = participant.error;
    return;
  }
  participant_ = participant.entity;
  // Listening before this bridge's own claim goes out: of two bridges starting together, each
  // then sees the other's claim and both refuse, rather than both serving.
  if (settings_.othersWindow > 0 || settings_.onOtherBridge) {
    finder_ = std::make_unique<BridgeFinder>(participant_);
  }
  // The emergency stop first: a bridge that starts while it is engaged hears so as soon as
  // discovery brings the words, before the first command can be applied.
  const dds_entity_t estopTopic = makeTopic(participant_, &morvik_msgs_msg_dds__EmergencyStop__desc, kEstopTopic);
  Qos estopIn = estopReaderQos();
  Qos estopOut = estopWriterQos();
  dds_listener_t *estopListener = dds_create_listener(this);
  dds_lset_data_available(estopListener, &Bridge::onEstopWord);
  estopReader_ = estopTopic < 0 ? estopTopic : dds_create_reader(participant_, estopTopic, estopIn.get(), estopListener);
  dds_delete_listener(estopListener);
  estopWriter_ = estopTopic < 0 ? estopTopic : dds_create_writer(participant_, estopTopic, estopOut.get(), nullptr);
  if (estopReader_ < 0 || estopWriter_ < 0) {
    fail(std::string("cannot open the emergency stop (") + kEstopTopic + "): " +
         dds_strretcode(std::min(estopReader_, estopWriter_)));
    return;
  }
  const dds_entity_t baseTopic =
      makeTopic(participant_, &morvik_msgs_msg_dds__BaseStation__desc, kBaseStationTopic);
  Qos baseQos = baseStationWriterQos();
  baseStationWriter_ = baseTopic < 0 ? baseTopic : dds_create_writer(participant_, baseTopic, baseQos.get(), nullptr);
  if (baseStationWriter_ < 0) {
    fail(std::string("cannot create the base station writer: ") + dds_strretcode(baseStationWriter_));
    return;
  }
  if (settings_.othersWindow > 0) {
    publishBaseStation(); // the claim: its robots, its base station not opened yet
    const std::vector<OtherBridge> others = finder_->serving(settings_.addresses, settings_.othersWindow, baseStationWriter_);
    if (!others.empty()) {
      fail(refusalFor(others));
      return;
    }
  }
  for (int32_t address : settings_.addresses) {
    if (!createRobot(address)) {
      return;
    }
  }
}

void Bridge::fail(std::string reason) {
  // Whatever was made goes again: no reader of a half-made bridge stays matched to commanders.
  error_ = std::move(reason);
  finder_.reset();
  if (participant_ > 0) {
    dds_delete(participant_);
  }
  participant_ = 0;
  baseStationWriter_ = 0;
  estopReader_ = 0;
  estopWriter_ = 0;
  robots_.clear();
}

bool Bridge::createRobot(int32_t address) {
  auto robot = std::make_unique<Robot>();
  robot->owner = this;
  robot->address = address;
  robot->frameId = robotFrameId(address);

  const dds_entity_t stateTopic = makeTopic(participant_, &morvik_msgs_msg_dds__RobotState__desc,
                                            robotTopicName(address, RobotTopic::State));
  const dds_entity_t odomTopic = makeTopic(participant_, &nav_msgs_msg_dds__Odometry__desc,
                                           robotTopicName(address, RobotTopic::Odom));
  const dds_entity_t commandTopic = makeTopic(participant_, &morvik_msgs_msg_dds__RobotCommand__desc,
                                              robotTopicName(address, RobotTopic::Command));
  const dds_entity_t cmdVelTopic = makeTopic(participant_, &geometry_msgs_msg_dds__Twist__desc,
                                             robotTopicName(address, RobotTopic::CmdVel));
  if (stateTopic < 0 || odomTopic < 0 || commandTopic < 0 || cmdVelTopic < 0) {
    fail("cannot create the topics of robot " + std::to_string(address) + ": " +
         dds_strretcode(std::min({stateTopic, odomTopic, commandTopic, cmdVelTopic})));
    return false;
  }
  Qos stateQ = stateQos();
  Qos commandQ = commandReaderQos();
  Qos cmdVelQ = cmdVelReaderQos();
  // The readers get their listeners in start(): until then what arrives waits in them.
  robot->stateWriter = dds_create_writer(participant_, stateTopic, stateQ.get(), nullptr);
  robot->odomWriter = dds_create_writer(participant_, odomTopic, stateQ.get(), nullptr);
  robot->commandReader = dds_create_reader(participant_, commandTopic, commandQ.get(), nullptr);
  robot->cmdVelReader = dds_create_reader(participant_, cmdVelTopic, cmdVelQ.get(), nullptr);
  const dds_entity_t worst = std::min({robot->stateWriter, robot->odomWriter, robot->commandReader, robot->cmdVelReader});
  if (worst < 0) {
    fail("cannot create the readers and writers of robot " + std::to_string(address) + ": " + dds_strretcode(worst));
    return false;
  }
  robots_.push_back(std::move(robot));
  return true;
}

Bridge::~Bridge() {
  stop();
  finder_.reset();
  if (participant_ > 0) {
    dds_delete(participant_); // its writers go with it: readers elsewhere see the robots leave
  }
}

void Bridge::onCommand(dds_entity_t reader, void *arg) {
  applyCommands(*static_cast<Robot *>(arg), reader);
}

void Bridge::onCmdVel(dds_entity_t reader, void *arg) {
  applyTwists(*static_cast<Robot *>(arg), reader);
}

void Bridge::applyCommands(Robot &robot, dds_entity_t reader) {
  // Under the lock from the first take to the last: two takers (the listener and start()) must
  // not apply out of order.
  std::lock_guard<std::mutex> lock(robot.owner->applying_);
  takeAll<morvik_msgs_msg_dds__RobotCommand_>(reader, [&](const auto &batch) {
    batch.forEachValid([&](const morvik_msgs_msg_dds__RobotCommand_ &command, const dds_sample_info_t &) {
      if (robot.owner->engaged_.load(std::memory_order_acquire)) {
        return; // taken and dropped while the emergency stop holds
      }
      applyRobotCommand(robot.address, command);
      // After the command is stored, so that a delivery counted from here carries it.
      resetMessageIsSentFlag(robot.address);
      robot.pendingSequence.store(command.sequence_number, std::memory_order_release);
      robot.received.fetch_add(1, std::memory_order_relaxed);
    });
  });
}

void Bridge::applyTwists(Robot &robot, dds_entity_t reader) {
  std::lock_guard<std::mutex> lock(robot.owner->applying_);
  takeAll<geometry_msgs_msg_dds__Twist_>(reader, [&](const auto &batch) {
    batch.forEachValid([&](const geometry_msgs_msg_dds__Twist_ &twist, const dds_sample_info_t &) {
      if (robot.owner->engaged_.load(std::memory_order_acquire)) {
        return; // taken and dropped while the emergency stop holds
      }
      applyTwist(robot.address, twist);
      robot.received.fetch_add(1, std::memory_order_relaxed);
    });
  });
}

void Bridge::onEstopWord(dds_entity_t reader, void *arg) {
  auto &self = *static_cast<Bridge *>(arg);
  takeAll<morvik_msgs_msg_dds__EmergencyStop_>(reader, [&](const auto &batch) {
    batch.forEachValid([&](const morvik_msgs_msg_dds__EmergencyStop_ &sample, const dds_sample_info_t &) {
      const EstopWord word{sample.engaged, sample.generation, sample.origin != nullptr ? sample.origin : ""};
      bool changed = false;
      {
        std::lock_guard<std::mutex> lock(self.estopMutex_);
        if (outranks(word, self.obeyed_)) {
          changed = word.engaged != self.obeyed_.engaged || self.obeyed_.generation == 0;
          self.obeyed_ = word;
        }
      }
      if (changed) {
        std::lock_guard<std::mutex> lock(self.applying_);
        self.engaged_.store(word.engaged, std::memory_order_release);
        if (word.engaged) {
          self.stopAllRobots();
        }
      }
      if (changed && self.settings_.onEstop) {
        self.settings_.onEstop(word);
      }
    });
  });
  self.wake_.notify_all(); // the publishing thread repeats the word
}

void Bridge::stopAllRobots() {
  for (int32_t address : settings_.addresses) {
    setLeftSpeed(address, 0);
    setRightSpeed(address, 0);
  }
}

EstopWord Bridge::estop() const {
  std::lock_guard<std::mutex> lock(estopMutex_);
  return obeyed_;
}

void Bridge::echoEstop() {
  const EstopWord word = estop();
  if (word.generation == 0 || word.generation == echoed_) {
    return;
  }
  morvik_msgs_msg_dds__EmergencyStop_ sample{};
  sample.engaged = word.engaged;
  sample.generation = word.generation;
  sample.from_bridge = true;
  std::string origin = word.origin;
  sample.origin = origin.data();
  if (dds_write(estopWriter_, &sample) == DDS_RETCODE_OK) {
    echoed_ = word.generation;
  }
}

void Bridge::publishState(Robot &robot) {
  morvik_msgs_msg_dds__RobotState_ state{};
  readRobotState(robot.address, state);
  state.command_sequence = robot.deliveredSequence;
  state.commands_received = robot.received.load(std::memory_order_relaxed);
  dds_write(robot.stateWriter, &state);

  ArenaPose pose;
  if (!settings_.poseProvider || !settings_.poseProvider(robot.address, pose)) {
    pose = odometryPose(state);
  }
  nav_msgs_msg_dds__Odometry_ odometry;
  fillOdometry(state, pose, robot.frameId, odometry);
  dds_write(robot.odomWriter, &odometry);
}

void Bridge::publishBaseStation() {
  const char *port = std::getenv("MORVIK_BASE_STATION");
  char host[256] = {};
  // The buffer is zeroed and its last byte is held back, so a truncated host name still ends in a
  // null.
  gethostname(host, sizeof host - 1);
  std::string portPath = port != nullptr ? port : "";
  std::string hostName = host;

  const uint64_t exchanges = getExchangeCount();
  const int64_t nowUs = monotonicUs();
  double perSecond = 0;
  // The first sample has no earlier reading and reports 0. After that, 250 exchanges over 1000000
  // us give 250 per second.
  if (lastExchangesUs_ != 0 && nowUs > lastExchangesUs_) {
    perSecond = static_cast<double>(exchanges - lastExchanges_) * 1e6 / static_cast<double>(nowUs - lastExchangesUs_);
  }
  lastExchanges_ = exchanges;
  lastExchangesUs_ = nowUs;

  std::vector<int32_t> robots(settings_.addresses);
  morvik_msgs_msg_dds__BaseStation_ sample{};
  // The sample only borrows the memory of these locals, which must outlive the write below.
  sample.port_path = portPath.data();
  sample.host = hostName.data();
  sample.process_id = static_cast<int32_t>(getpid());
  sample.state = getBaseStationState();
  sample.simulated = settings_.simulated;
  sample.exchanges_per_s = perSecond;
  sample.robots._buffer = robots.data();
  sample.robots._length = static_cast<uint32_t>(robots.size());
  sample.robots._maximum = static_cast<uint32_t>(robots.size());
  // The vector owns the buffer, so it must not be freed as part of the sample.
  sample.robots._release = false;
  dds_write(baseStationWriter_, &sample);
}

void Bridge::reportOtherBridges() {
  if (!finder_ || !settings_.onOtherBridge) {
    return;
  }
  std::vector<OtherBridge> others = finder_->serving(settings_.addresses, 0, baseStationWriter_);
  // Said at a bridge's second sample: its first may be the claim of one that is starting, which
  // then refuses and goes. Never again after.
  std::erase_if(others, [this](const OtherBridge &other) { return ++othersSeen_[other.writer] != 2; });
  if (!others.empty()) {
    settings_.onOtherBridge(warningFor(others));
  }
}

void Bridge::start() {
  if (participant_ <= 0 || !error_.empty() || thread_.joinable()) {
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
  }
  for (auto &robot : robots_) {
    dds_listener_t *commands = dds_create_listener(robot.get());
    dds_lset_data_available(commands, &Bridge::onCommand);
    dds_set_listener(robot->commandReader, commands);
    dds_delete_listener(commands);
    dds_listener_t *twists = dds_create_listener(robot.get());
    dds_lset_data_available(twists, &Bridge::onCmdVel);
    dds_set_listener(robot->cmdVelReader, twists);
    dds_delete_listener(twists);
    // What came before the listener: a listener hears of new arrivals only.
    applyCommands(*robot, robot->commandReader);
    applyTwists(*robot, robot->cmdVelReader);
  }
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "dds-bridge"); // as top -H and the bench find it
    run();
  });
}

void Bridge::stop() {
  // Detaching a listener waits for a call of it under way: after this nothing is applied.
  for (auto &robot : robots_) {
    dds_set_listener(robot->commandReader, nullptr);
    dds_set_listener(robot->cmdVelReader, nullptr);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) {
    thread_.join();
  }
}

void Bridge::run() {
  using Clock = std::chrono::steady_clock;
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate_));
  // Each robot has its own slot in the period, so the states go out spread over it rather than
  // in one burst of reads that would meet the communication thread at its locks all at once.
  const auto start = Clock::now();
  std::vector<Clock::time_point> due(robots_.size());
  for (size_t i = 0; i < due.size(); ++i) {
    due[i] = start + std::chrono::duration_cast<Clock::duration>(period * (static_cast<double>(i) / static_cast<double>(due.size())));
  }
  auto nextBaseStation = start;
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    lock.unlock();
    const auto now = Clock::now();
    // Woken every kAckPoll, not at each robot's slot: the robots due meanwhile go out together,
    // a few at a time, for the cost of one wake-up.
    const auto wake = now + kAckPoll;
    for (size_t i = 0; i < robots_.size(); ++i) {
      Robot &robot = *robots_[i];
      const uint32_t pending = robot.pendingSequence.load(std::memory_order_acquire);
      bool early = false;
      if (pending != robot.deliveredSequence && messageIsSent(robot.address) == 1) {
        robot.deliveredSequence = pending;
        early = true; // a waiting commander hears of it now, not at the robot's next slot
      }
      const bool slot = now >= due[i];
      if (slot || early) {
        publishState(robot);
      }
      if (slot) {
        due[i] += period;
        if (due[i] < now) {
          due[i] = now + period; // fell behind (a stalled machine): no burst to catch up
        }
      }
    }
    echoEstop();
    if (now >= nextBaseStation) {
      publishBaseStation();
      reportOtherBridges();
      nextBaseStation = now + kBaseStationPeriod;
    }
    lock.lock();
    wake_.wait_until(lock, wake, [this] { return stopping_; });
  }
}

} // namespace morvik::dds
