/*
 * Keeps one client's view of a robot fleet over DDS and sends commands and emergency stop words to
 * it. DDS listener threads copy incoming samples into the shared maps under mutex_ and then mostly
 * signal arrived_, on which the wait methods sleep; the getters return copies taken under the same
 * lock. Writes go through a second lock, writing_, always taken before mutex_ and held across the
 * DDS write. A robot has to be added before it can be commanded, and the sequence number an update
 * returns is what the delivery checks take.
 */
#include "remote-swarm.h"

#include <unistd.h>

#include <algorithm>
#include <random>

#include "dds-config.h"
#include "morvik_msgs/msg/EmergencyStop.h"
#include "qos.h"
#include "take-all.h"
#include "topics.h"

namespace morvik::dds {

// Steady time does not jump with the wall clock, so differences between two readings are real
// durations. receivedUs is stamped with it, so replyAgeMs needs a nowUs from this same function.
int64_t steadyNowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Adds the time since the sample arrived to the age it carried: a state saying 40 ms that came in
// 25,500 us ago gives 40 + 25 = 65. The result is -1 when no state has arrived or the state itself
// reports a negative age.
int64_t replyAgeMs(const RemoteRobot &robot, int64_t nowUs) {
  if (!robot.seen || robot.state.last_reply_age_ms < 0) {
    return -1;
  }
  // A sample can arrive after the caller read nowUs; its own age then counts as 0 rather than
  // negative.
  const int64_t sampleAgeMs = nowUs > robot.receivedUs ? (nowUs - robot.receivedUs) / 1000 : 0;
  return robot.state.last_reply_age_ms + sampleAgeMs;
}

// All that belongs to one robot. Listeners hold a raw pointer to it, so it lives on the heap and
// its address stays the same when its unique_ptr moves into links_. The robot, command and
// sequence fields are guarded by the owner's mutex_.
struct RemoteSwarm::Link {
  RemoteSwarm *owner = nullptr;
  int32_t address = 0;
  dds_entity_t stateReader = 0;
  dds_entity_t commandWriter = 0;
  RemoteRobot robot;
  // The running command: each update changes it in place, so fields a caller leaves alone are sent
  // again with their former values.
  morvik_msgs_msg_dds__RobotCommand_ command{};
  uint32_t firstSequence = 0; // this client's first sequence number for the robot
  uint32_t lastSequence = 0;  // the newest it published (0: none)
};

RemoteSwarm::RemoteSwarm(uint32_t domain, const std::string &enclave) {
  // Sequence numbers start at a random point, so that the acknowledgements a bridge still shows
  // for an earlier client are not taken for this one's.
  std::random_device entropy;
  // The lowest bit is set so the base cannot be 0, which stands for "no command yet". Every robot
  // added later starts from this same number.
  sequenceBase_ = static_cast<uint32_t>(entropy()) | 1u;

  Participant participant = createParticipant(domain, enclave);
  configuration_ = participant.configuration;
  if (participant.entity <= 0) {
    error_ = participant.error;
    return;
  }
  // Stored before the remaining steps, so the destructor also cleans up when one of them fails.
  participant_ = participant.entity;
  const dds_entity_t topic = dds_create_topic(participant_, &morvik_msgs_msg_dds__BaseStation__desc,
                                              kBaseStationTopic, nullptr, nullptr);
  Qos qos = baseStationReaderQos();
  // The create calls copy the listener, so it can be deleted right after. Its callbacks may run on
  // a DDS thread before this constructor returns.
  dds_listener_t *listener = dds_create_listener(this);
  dds_lset_data_available(listener, &RemoteSwarm::onBaseStation);
  dds_lset_liveliness_changed(listener, &RemoteSwarm::onBaseStationLiveliness);
  // DDS reports failure as a negative handle. Passing a failed topic's code on as the reader lets
  // the single check below cover both calls.
  baseStationReader_ = topic < 0 ? topic : dds_create_reader(participant_, topic, qos.get(), listener);
  dds_delete_listener(listener);
  if (baseStationReader_ < 0) {
    error_ = std::string("cannot subscribe to the base stations: ") + dds_strretcode(baseStationReader_);
    return;
  }
  const dds_entity_t estopTopic = dds_create_topic(participant_, &morvik_msgs_msg_dds__EmergencyStop__desc,
                                                   kEstopTopic, nullptr, nullptr);
  Qos in = estopReaderQos();
  Qos out = estopWriterQos();
  dds_listener_t *words = dds_create_listener(this);
  dds_lset_data_available(words, &RemoteSwarm::onEstopWord);
  estopReader_ = estopTopic < 0 ? estopTopic : dds_create_reader(participant_, estopTopic, in.get(), words);
  dds_delete_listener(words);
  if (estopReader_ < 0) {
    error_ = std::string("cannot subscribe to the emergency stop: ") + dds_strretcode(estopReader_);
    return;
  }
  // An observer's enclave grants no writer here; the client still watches the stop.
  dds_listener_t *matched = dds_create_listener(this);
  dds_lset_publication_matched(matched, &RemoteSwarm::onEstopMatched);
  estopWriter_ = dds_create_writer(participant_, estopTopic, out.get(), matched);
  dds_delete_listener(matched);
  // Only estopError_ is set, not error_, so the client counts as connected. The negative handle
  // stays in estopWriter_ and makes sayEstop return 0.
  if (estopWriter_ < 0) {
    estopError_ = std::string("this participant may not say the emergency stop: ") + dds_strretcode(estopWriter_);
  }
}

// Deleting the participant also deletes its readers and writers. It happens in the body, while the
// mutex, maps and links that the listeners use still exist.
RemoteSwarm::~RemoteSwarm() {
  if (participant_ > 0) {
    dds_delete(participant_); // waits for listeners that run; none runs after it
  }
}

// Returns true for a robot that is already there, so repeated calls are harmless. This first look
// only saves work; the second one, under the lock that also covers the insertion, decides between
// two threads adding the same address.
bool RemoteSwarm::addRobot(int32_t address) {
  if (participant_ <= 0) {
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (links_.count(address) != 0) {
      return true;
    }
  }
  // The entities first, outside the lock (their listeners take it); the robot joins the map only
  // once they all exist. Until then its listeners reach the link through their own pointer.
  auto link = std::make_unique<Link>();
  link->owner = this;
  link->address = address;
  link->firstSequence = sequenceBase_;
  // The listeners get this pointer as their argument. A state that arrives before the robot joins
  // the map is therefore already stored in the link.
  Link *raw = link.get();

  const dds_entity_t stateTopic = dds_create_topic(participant_, &morvik_msgs_msg_dds__RobotState__desc,
                                                   robotTopicName(address, RobotTopic::State).c_str(), nullptr, nullptr);
  const dds_entity_t commandTopic = dds_create_topic(participant_, &morvik_msgs_msg_dds__RobotCommand__desc,
                                                     robotTopicName(address, RobotTopic::Command).c_str(), nullptr, nullptr);
  Qos stateQ = stateQos();
  Qos commandQ = commandWriterQos();
  dds_listener_t *listener = dds_create_listener(raw);
  dds_lset_data_available(listener, &RemoteSwarm::onState);
  dds_lset_liveliness_changed(listener, &RemoteSwarm::onStateLiveliness);
  const dds_entity_t reader = stateTopic < 0 ? stateTopic : dds_create_reader(participant_, stateTopic, stateQ.get(), listener);
  dds_delete_listener(listener);
  dds_listener_t *matched = dds_create_listener(raw);
  dds_lset_publication_matched(matched, &RemoteSwarm::onCommandMatched);
  const dds_entity_t writer = commandTopic < 0 ? commandTopic : dds_create_writer(participant_, commandTopic, commandQ.get(), matched);
  dds_delete_listener(matched);

  const auto discard = [&] {
    // Deleting an entity waits for its listener calls under way: none touches the link after.
    dds_delete(reader);
    dds_delete(writer);
  };
  // The enclave may grant reading this robot, not commanding it: it is then added read-only.
  const bool readOnly = reader > 0 && writer == DDS_RETCODE_NOT_ALLOWED_BY_SECURITY;
  if (reader < 0 || (writer < 0 && !readOnly)) {
    // Runs before mutex_ is taken: the delete waits for listener calls, and those need mutex_, so
    // holding it here could deadlock.
    discard();
    std::lock_guard<std::mutex> lock(mutex_);
    // The smaller value is the error code, as valid handles are positive: reader 12 and writer -5
    // give -5.
    error_ = "cannot open the topics of robot " + std::to_string(address) + ": " + dds_strretcode(std::min(reader, writer));
    return false;
  }
  // A unique_lock, because the duplicate case has to release it before discarding the entities.
  std::unique_lock<std::mutex> lock(mutex_);
  if (links_.count(address) != 0) {
    lock.unlock(); // another thread added it meanwhile
    discard();
    return true;
  }
  raw->stateReader = reader;
  raw->commandWriter = writer; // not above 0 when read-only: updates then write nothing
  raw->robot.commandable = !readOnly;
  links_.emplace(address, std::move(link));
  return true;
}

std::string RemoteSwarm::error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

// Sends a zero speed to each robot this client has commanded, then waits for the acknowledgements.
// Sending comes first for all of them, so a robot that is slow to answer does not hold back the
// stop of the next. All waits share one deadline. Returns how many stops failed to go out or were
// not acknowledged in time; 0 also when there was nothing to stop.
int RemoteSwarm::stopCommanded(std::chrono::steady_clock::time_point deadline) {
  std::vector<std::pair<int32_t, uint32_t>> stops;
  for (int32_t address : addresses()) {
    if (lastSequence(address) == 0) {
      continue; // never commanded by this client: left to whoever commands it
    }
    // Only the speeds change; the other fields of the running command go out as they were.
    const uint32_t sequence = update(address, [](morvik_msgs_msg_dds__RobotCommand_ &k) {
      k.left_speed = 0;
      k.right_speed = 0;
    });
    stops.emplace_back(address, sequence);
  }
  int unconfirmed = 0;
  for (const auto &[address, sequence] : stops) {
    if (sequence == 0 || !waitDelivered(address, sequence, deadline)) {
      ++unconfirmed;
    }
  }
  return unconfirmed;
}

std::string RemoteSwarm::writeError() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return writeError_;
}

// A copy, so callers can loop over it and call methods that lock mutex_ themselves, as
// stopCommanded does.
std::vector<int32_t> RemoteSwarm::addresses() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<int32_t> result;
  for (const auto &entry : links_) {
    result.push_back(entry.first);
  }
  return result;
}

// Copies the robot's latest view; out is left untouched when the address is unknown.
bool RemoteSwarm::robot(int32_t address, RemoteRobot &out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = links_.find(address);
  if (found == links_.end()) {
    return false;
  }
  out = found->second->robot;
  return true;
}

morvik_msgs_msg_dds__RobotCommand_ RemoteSwarm::command(int32_t address) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = links_.find(address);
  return found == links_.end() ? morvik_msgs_msg_dds__RobotCommand_{} : found->second->command;
}

// Applies the change to the robot's running command, numbers it and publishes a copy. Returns the
// sequence number, or 0 if nothing was written. The callback runs with mutex_ held, so it must not
// call back into this object: the mutex is not recursive.
uint32_t RemoteSwarm::update(int32_t address, const std::function<void(morvik_msgs_msg_dds__RobotCommand_ &)> &change) {
  // Writers take turns, so samples go out in the order of their sequence numbers; the write
  // itself happens outside mutex_, which DDS's threads need to deliver (also the acknowledgements
  // a reliable write may wait for).
  std::lock_guard<std::mutex> writing(writing_);
  morvik_msgs_msg_dds__RobotCommand_ sample{};
  dds_entity_t writer = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = links_.find(address);
    if (found == links_.end() || found->second->commandWriter <= 0) {
      // Only a read-only robot sets writeError_; an unknown address just returns 0.
      if (found != links_.end()) {
        writeError_ = "this participant's enclave does not allow commanding robot " + std::to_string(address);
      }
      return 0;
    }
    Link &link = *found->second;
    change(link.command);
    // The first command uses firstSequence itself. After 4294967295 the sum wraps to 0 and is
    // moved on to 1.
    uint32_t sequence = link.lastSequence == 0 ? link.firstSequence : link.lastSequence + 1;
    if (sequence == 0) {
      sequence = 1; // 0 means "none yet" in the state
    }
    link.command.sequence_number = sequence;
    link.lastSequence = sequence;
    sample = link.command;
    // Cleared after the copy into sample, so the requests go out once while the speeds persist.
    link.command.requests = 0; // one-shot: sent with this command only
    writer = link.commandWriter;
  }
  const dds_return_t written = dds_write(writer, &sample);
  if (written != DDS_RETCODE_OK) {
    std::lock_guard<std::mutex> lock(mutex_);
    writeError_ = dds_strretcode(written);
    return 0;
  }
  return sample.sequence_number;
}

// Checks ready at once and again after each signal, and returns its last result at the deadline.
// ready runs with mutex_ held and must not call methods that lock it.
bool RemoteSwarm::waitFor(int32_t address, std::chrono::steady_clock::time_point deadline,
                          const std::function<bool(const RemoteRobot &)> &ready) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto found = links_.find(address);
  if (found == links_.end()) {
    return false;
  }
  // The reference stays good while the wait releases the lock: addRobot only adds links, and no
  // method here erases one.
  const Link &link = *found->second;
  return arrived_.wait_until(lock, deadline, [&] { return ready(link.robot); });
}

// The caller must hold mutex_, as the link's fields are read directly.
bool RemoteSwarm::isDelivered(const Link &link, uint32_t sequence) {
  if (!link.robot.seen || link.lastSequence == 0 || sequence == 0) {
    return false;
  }
  // Delivered when the acknowledged sequence lies between this one and the newest published:
  // the bridge takes one commander's commands in order.
  // Sequence numbers count up from firstSequence and may wrap; one this client never published
  // is never delivered.
  const uint32_t acknowledged = link.robot.state.command_sequence;
  // Unsigned subtraction gives the distance from b up to a even across the wrap: from 4294967294
  // to 2 it is 4.
  const auto since = [&](uint32_t a, uint32_t b) { return static_cast<uint32_t>(a - b); };
  // With first 101 and last 105, sequence 103 is 2 from the start, within 4, and passes; 107 is 6
  // away and is refused.
  if (since(sequence, link.firstSequence) > since(link.lastSequence, link.firstSequence)) {
    return false;
  }
  // For sequence 103 and last 105, acknowledged 104 gives 1 <= 2: delivered. Acknowledged 102
  // wraps to 4294967295 and fails, as does an earlier client's number outside the range.
  return since(acknowledged, sequence) <= since(link.lastSequence, sequence);
}

bool RemoteSwarm::delivered(int32_t address, uint32_t sequence) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = links_.find(address);
  return found != links_.end() && isDelivered(*found->second, sequence);
}

uint32_t RemoteSwarm::lastSequence(int32_t address) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = links_.find(address);
  return found == links_.end() ? 0 : found->second->lastSequence;
}

// Like waitFor, but wakes on the acknowledgement carried in the robot's state. An unknown robot
// returns false without waiting.
bool RemoteSwarm::waitDelivered(int32_t address, uint32_t sequence, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto found = links_.find(address);
  if (found == links_.end()) {
    return false;
  }
  const Link &link = *found->second;
  return arrived_.wait_until(lock, deadline, [&] { return isDelivered(link, sequence); });
}

// Stores each valid state over the one before, so the last of a batch remains, and signals once
// per batch after the lock is released.
void RemoteSwarm::onState(dds_entity_t reader, void *arg) {
  auto &link = *static_cast<Link *>(arg);
  takeAll<morvik_msgs_msg_dds__RobotState_>(reader, [&](const auto &batch) {
    {
      std::lock_guard<std::mutex> lock(link.owner->mutex_);
      batch.forEachValid([&](const morvik_msgs_msg_dds__RobotState_ &state, const dds_sample_info_t &) {
        link.robot.state = state;
        link.robot.seen = true;
        link.robot.online = true;
        link.robot.receivedUs = steadyNowUs();
        link.robot.samples++;
      });
    }
    link.owner->arrived_.notify_all();
  });
}

void RemoteSwarm::onCommandMatched(dds_entity_t, const dds_publication_matched_status_t status, void *arg) {
  auto &link = *static_cast<Link *>(arg);
  {
    std::lock_guard<std::mutex> lock(link.owner->mutex_);
    link.robot.commandReaders = static_cast<int32_t>(status.current_count);
  }
  link.owner->arrived_.notify_all();
}

// With no live state writer left the robot goes offline, but seen and the last state stay. The
// next sample in onState sets it online again.
void RemoteSwarm::onStateLiveliness(dds_entity_t, const dds_liveliness_changed_status_t status, void *arg) {
  auto &link = *static_cast<Link *>(arg);
  {
    std::lock_guard<std::mutex> lock(link.owner->mutex_);
    link.robot.online = status.alive_count > 0;
  }
  link.owner->arrived_.notify_all();
}

// Stations are keyed by the handle of the writer that published them, so a new sample replaces
// that bridge's entry instead of adding one.
void RemoteSwarm::onBaseStation(dds_entity_t reader, void *arg) {
  auto &self = *static_cast<RemoteSwarm *>(arg);
  takeAll<morvik_msgs_msg_dds__BaseStation_>(reader, [&](const auto &batch) {
    std::lock_guard<std::mutex> lock(self.mutex_);
    batch.forEachValid([&](const morvik_msgs_msg_dds__BaseStation_ &sample, const dds_sample_info_t &taken) {
      BaseStationInfo info;
      info.host = sample.host != nullptr ? sample.host : "";
      info.portPath = sample.port_path != nullptr ? sample.port_path : "";
      info.processId = sample.process_id;
      info.state = sample.state;
      info.simulated = sample.simulated;
      info.exchangesPerS = sample.exchanges_per_s;
      info.robots.assign(sample.robots._buffer, sample.robots._buffer + sample.robots._length);
      self.stations_[taken.publication_handle] = std::move(info);
    });
  });
  self.arrived_.notify_all(); // a bridge known: an emergency stop may be waiting for it
}

void RemoteSwarm::onBaseStationLiveliness(dds_entity_t, const dds_liveliness_changed_status_t status, void *arg) {
  auto &self = *static_cast<RemoteSwarm *>(arg);
  // Covers both a writer that was alive and went away and one that stopped showing life. The
  // handle is the key onBaseStation stored it under.
  if (status.alive_count_change < 0 || status.not_alive_count_change > 0) {
    std::lock_guard<std::mutex> lock(self.mutex_);
    self.stations_.erase(status.last_publication_handle);
  }
}

// Keeps the highest-ranking stop word from any participant, and per bridge the newest generation
// it has repeated, which is what the waiting side counts.
void RemoteSwarm::onEstopWord(dds_entity_t reader, void *arg) {
  auto &self = *static_cast<RemoteSwarm *>(arg);
  takeAll<morvik_msgs_msg_dds__EmergencyStop_>(reader, [&](const auto &batch) {
    std::lock_guard<std::mutex> lock(self.mutex_);
    batch.forEachValid([&](const morvik_msgs_msg_dds__EmergencyStop_ &sample, const dds_sample_info_t &info) {
      const EstopWord word{sample.engaged, sample.generation, sample.origin != nullptr ? sample.origin : ""};
      if (outranks(word, self.estop_)) {
        self.estop_ = word;
      }
      if (sample.from_bridge) {
        uint64_t &latest = self.bridgeWords_[info.publication_handle];
        // A new entry starts at 0, and taking the maximum keeps an older word that arrives late
        // from lowering it.
        latest = std::max(latest, word.generation);
      }
    });
  });
  self.arrived_.notify_all();
}

void RemoteSwarm::onEstopMatched(dds_entity_t, const dds_publication_matched_status_t status, void *arg) {
  auto &self = *static_cast<RemoteSwarm *>(arg);
  {
    std::lock_guard<std::mutex> lock(self.mutex_);
    self.estopReaders_ = static_cast<int32_t>(status.current_count);
  }
  self.arrived_.notify_all();
}

// Publishes an engage or release word under a new generation and returns that generation, or 0 on
// failure. Holding writing_ from choosing the generation until it is stored keeps two threads of
// this client from choosing from the same estop_.
uint64_t RemoteSwarm::sayEstop(bool engage) {
  std::lock_guard<std::mutex> writing(writing_);
  morvik_msgs_msg_dds__EmergencyStop_ sample{};
  char host[256] = {};
  // One byte less than the zeroed buffer, so the name stays terminated even if it is cut short.
  gethostname(host, sizeof host - 1);
  std::string origin = std::string(host) + "/" + std::to_string(getpid());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (estopWriter_ <= 0) {
      if (estopError_.empty()) {
        estopError_ = "not connected";
      }
      return 0;
    }
    sample.generation = nextGeneration(estop_.generation, wallClockUs());
  }
  sample.engaged = engage;
  sample.from_bridge = false;
  sample.origin = origin.data();
  const dds_return_t written = dds_write(estopWriter_, &sample);
  std::lock_guard<std::mutex> lock(mutex_);
  if (written != DDS_RETCODE_OK) {
    estopError_ = std::string("cannot say the emergency stop: ") + dds_strretcode(written);
    return 0;
  }
  const EstopWord word{engage, sample.generation, origin};
  // Compared again rather than simply stored: onEstopWord may have put in a higher-ranking word
  // while mutex_ was free during the write.
  if (outranks(word, estop_)) {
    estop_ = word;
  }
  return sample.generation;
}

std::string RemoteSwarm::estopError() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return estopError_;
}

EstopWord RemoteSwarm::estop() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return estop_;
}

// Counts bridges whose newest word is at or past the generation: with 480, 500 and 620 known,
// asking for 500 gives 2.
size_t RemoteSwarm::bridgesObeying(uint64_t generation) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t count = 0;
  for (const auto &entry : bridgeWords_) {
    count += entry.second >= generation ? 1 : 0;
  }
  return count;
}

// Counts as bridgesObeying does, but inline, since calling it would lock mutex_ a second time. At
// least one bridge is required even when bridges is 0, so an empty map does not pass as obeyed.
bool RemoteSwarm::waitObeyed(uint64_t generation, size_t bridges, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  return arrived_.wait_until(lock, deadline, [&] {
    size_t count = 0;
    for (const auto &entry : bridgeWords_) {
      count += entry.second >= generation ? 1 : 0;
    }
    return count >= std::max<size_t>(bridges, 1);
  });
}

// Waits for at least one station, or minimum if larger, and for as many matched stop readers as
// stations: two stations with one reader keep it waiting. The count is returned at the deadline
// too, so callers must compare it with what they need.
size_t RemoteSwarm::waitBridges(std::chrono::steady_clock::time_point deadline, size_t minimum) {
  std::unique_lock<std::mutex> lock(mutex_);
  arrived_.wait_until(lock, deadline, [&] {
    return stations_.size() >= std::max<size_t>(minimum, 1) && estopReaders_ >= static_cast<int32_t>(stations_.size());
  });
  return stations_.size();
}

std::vector<BaseStationInfo> RemoteSwarm::baseStations() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<BaseStationInfo> result;
  for (const auto &entry : stations_) {
    result.push_back(entry.second);
  }
  return result;
}

} // namespace morvik::dds
