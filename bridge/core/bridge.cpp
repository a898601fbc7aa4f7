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
#include "qos.h"
#include "robot-state.h"
#include "topics.h"

namespace morvik::dds {

namespace {

constexpr auto kAckPoll = std::chrono::milliseconds(2); // how soon a delivered command is reported
constexpr auto kBaseStationPeriod = std::chrono::seconds(1);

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
  dds_entity_t stateWriter = 0;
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
    error_ = std::string("cannot open the emergency stop (") + kEstopTopic + "): " +
             dds_strretcode(std::min(estopReader_, estopWriter_));
    return;
  }
  const dds_entity_t baseTopic =
      makeTopic(participant_, &morvik_msgs_msg_dds__BaseStation__desc, kBaseStationTopic);
  Qos baseQos = baseStationWriterQos();
  baseStationWriter_ = baseTopic < 0 ? baseTopic : dds_create_writer(participant_, baseTopic, baseQos.get(), nullptr);
  if (baseStationWriter_ < 0) {
    error_ = std::string("cannot create the base station writer: ") + dds_strretcode(baseStationWriter_);
    return;
  }
  for (int32_t address : settings_.addresses) {
    if (!createRobot(address)) {
      return;
    }
  }
}

bool Bridge::createRobot(int32_t address) {
  auto robot = std::make_unique<Robot>();
  robot->owner = this;
  robot->address = address;
  Robot *raw = robot.get();
  robots_.push_back(std::move(robot));

  const dds_entity_t stateTopic = makeTopic(participant_, &morvik_msgs_msg_dds__RobotState__desc,
                                            robotTopicName(address, RobotTopic::State));
  const dds_entity_t commandTopic = makeTopic(participant_, &morvik_msgs_msg_dds__RobotCommand__desc,
                                              robotTopicName(address, RobotTopic::Command));
  const dds_entity_t cmdVelTopic = makeTopic(participant_, &geometry_msgs_msg_dds__Twist__desc,
                                             robotTopicName(address, RobotTopic::CmdVel));
  if (stateTopic < 0 || commandTopic < 0 || cmdVelTopic < 0) {
    error_ = "cannot create the topics of robot " + std::to_string(address) + ": " +
             dds_strretcode(std::min({stateTopic, commandTopic, cmdVelTopic}));
    return false;
  }
  Qos stateQ = stateQos();
  Qos commandQ = commandReaderQos();
  raw->stateWriter = dds_create_writer(participant_, stateTopic, stateQ.get(), nullptr);

  dds_listener_t *commandListener = dds_create_listener(raw);
  dds_lset_data_available(commandListener, &Bridge::onCommand);
  raw->commandReader = dds_create_reader(participant_, commandTopic, commandQ.get(), commandListener);
  dds_delete_listener(commandListener);

  dds_listener_t *cmdVelListener = dds_create_listener(raw);
  dds_lset_data_available(cmdVelListener, &Bridge::onCmdVel);
  raw->cmdVelReader = dds_create_reader(participant_, cmdVelTopic, commandQ.get(), cmdVelListener);
  dds_delete_listener(cmdVelListener);

  if (raw->stateWriter < 0 || raw->commandReader < 0 || raw->cmdVelReader < 0) {
    error_ = "cannot create the readers and writers of robot " + std::to_string(address) + ": " +
             dds_strretcode(std::min({raw->stateWriter, raw->commandReader, raw->cmdVelReader}));
    return false;
  }
  return true;
}

Bridge::~Bridge() {
  stop();
  if (participant_ > 0) {
    dds_delete(participant_); // its writers go with it: readers elsewhere see the robots leave
  }
}

void Bridge::onCommand(dds_entity_t reader, void *arg) {
  auto &robot = *static_cast<Robot *>(arg);
  takeAll<morvik_msgs_msg_dds__RobotCommand_>(reader, [&](const auto &batch) {
    std::lock_guard<std::mutex> lock(robot.owner->applying_);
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

void Bridge::onCmdVel(dds_entity_t reader, void *arg) {
  auto &robot = *static_cast<Robot *>(arg);
  takeAll<geometry_msgs_msg_dds__Twist_>(reader, [&](const auto &batch) {
    std::lock_guard<std::mutex> lock(robot.owner->applying_);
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
}

void Bridge::publishBaseStation() {
  const char *port = std::getenv("MORVIK_BASE_STATION");
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  std::string portPath = port != nullptr ? port : "";
  std::string hostName = host;

  const uint64_t exchanges = getExchangeCount();
  const int64_t nowUs = monotonicUs();
  double perSecond = 0;
  if (lastExchangesUs_ != 0 && nowUs > lastExchangesUs_) {
    perSecond = static_cast<double>(exchanges - lastExchanges_) * 1e6 / static_cast<double>(nowUs - lastExchangesUs_);
  }
  lastExchanges_ = exchanges;
  lastExchangesUs_ = nowUs;

  std::vector<int32_t> robots(settings_.addresses);
  morvik_msgs_msg_dds__BaseStation_ sample{};
  sample.port_path = portPath.data();
  sample.host = hostName.data();
  sample.process_id = static_cast<int32_t>(getpid());
  sample.state = getBaseStationState();
  sample.simulated = settings_.simulated;
  sample.exchanges_per_s = perSecond;
  sample.robots._buffer = robots.data();
  sample.robots._length = static_cast<uint32_t>(robots.size());
  sample.robots._maximum = static_cast<uint32_t>(robots.size());
  sample.robots._release = false;
  dds_write(baseStationWriter_, &sample);
}

void Bridge::start() {
  if (participant_ <= 0 || !error_.empty() || thread_.joinable()) {
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
  }
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "dds-bridge"); // as top -H and the bench find it
    run();
  });
}

void Bridge::stop() {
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
      nextBaseStation = now + kBaseStationPeriod;
    }
    lock.lock();
    wake_.wait_until(lock, wake, [this] { return stopping_; });
  }
}

} // namespace morvik::dds
